// What the inputs are, told before a run reads them: every kind of file that cannot give a panorama named as
// what it is, the nominal frame rate of ordinary camera files, and the faults between inputs (one file
// twice, rates that differ) with the command that mends a rate.
#include "stitching/run/input_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "damaged_media.h"
#include "media_tools.h"
#include "temp_directory.h"

namespace {

using testsupport::TempDirectory;

// A few frames of a test pattern, 64x48, made by ffmpeg with the given output options.
void writeClip(const std::string& path, const std::vector<std::string>& options,
               const std::string& rate = "25") {
    // The pattern is generated by ffmpeg's lavfi input, so no sample video has to be stored. Six
    // frames is a default: a caller's own "-frames:v" comes later among the output options and
    // replaces it.
    std::vector<std::string> arguments = {
        "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=64x48:r=" + rate, "-frames:v", "6"};
    // ffmpeg applies options to the file named after them, so the caller's options must stand
    // between the input and the path; the path goes last.
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(path);
    const testsupport::ProgramRun run = testsupport::runTool("ffmpeg", arguments);
    // A fatal assertion returns from this helper alone. The calling test runs on, and its later
    // checks then meet a missing or incomplete clip.
    ASSERT_EQ(run.exitCode, 0) << path << "\n" << run.err;
}

std::string bytesOf(const std::string& path) { return testsupport::readTextFile(path); }

// Whether text begins with start; an empty start asks for no text at all.
bool beginsWith(const std::string& text, const std::string& start) {
    // rfind with position 0 can match at the very start and nowhere else, so a phrase found
    // further along does not count.
    return start.empty() ? text.empty() : text.rfind(start, 0) == 0;
}

TEST(InputCheck, EachKindOfUnusableFileIsNamedAsWhatItIs) {
    TempDirectory dir;
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};
    writeClip(dir.file("good.mp4"), h264);
    writeClip(dir.file("good.avi"), {"-c:v", "mjpeg"});
    // Thirty frames replace the helper's six, and faststart moves the index ahead of the frame
    // data. A copy cut at its end therefore keeps the whole index and loses frames.
    writeClip(dir.file("indexed-first.mp4"),
              {"-frames:v", "30", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "faststart"});
    const testsupport::ProgramRun sound = testsupport::runTool(
        "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.5", dir.file("sound.m4a")});
    ASSERT_EQ(sound.exitCode, 0) << sound.err;
    testsupport::writeTextFile(dir.file("notes.mp4"), "camera 2 was the one by the door\n");
    testsupport::writeTextFile(dir.file("empty.mp4"), "");
    testsupport::writeRandomBytes(dir.file("random.mp4"), 20000);
    testsupport::writePng(dir.file("picture.mp4"), cv::Mat(48, 64, CV_8UC3, cv::Scalar(40, 90, 200)));
    // A recording stopped before the camera wrote its index (at the end of the file).
    testsupport::writeCutCopy(dir.file("good.mp4"), dir.file("unindexed.mp4"), 0.7);
    // A copy stopped after the index (at the start): the index lists frames the file lacks.
    testsupport::writeCutCopy(dir.file("indexed-first.mp4"), dir.file("cut.mp4"), 0.8);
    // Frame 0 is the one to damage, as the expected problem speaks of the first frame.
    testsupport::writeCopyWithDamagedFrame(dir.file("good.avi"), dir.file("damaged.avi"), 0);
    // The codec tag is overwritten wherever it occurs by another of the same length, so the sizes
    // and offsets stored in the AVI still hold. A replaced tag no longer matches, which lets the
    // search move on from the same position and end.
    std::string unknown = bytesOf(dir.file("good.avi"));
    for (size_t at = unknown.find("MJPG"); at != std::string::npos; at = unknown.find("MJPG", at))
        unknown.replace(at, 4, "QQQQ");
    testsupport::writeTextFile(dir.file("unknown.avi"), unknown);
    std::filesystem::create_directory(dir.file("folder.mp4"));

    struct Case {
        std::string file;
        std::string problem;  // the start of it; empty: usable
        std::string warning;
    };
    // A warning leaves a file usable: cut.mp4 has one and no problem. Its expected text stops
    // before the number of frames held, which depends on how large the encoder made each frame.
    const std::vector<Case> cases = {
        {"good.mp4", "", ""},
        {"good.avi", "", ""},
        {"missing.mp4", "no such file", ""},
        {"folder.mp4", "is a directory, not a video", ""},
        {"empty.mp4", "is empty", ""},
        {"notes.mp4", "holds text, not a video", ""},
        {"random.mp4", "is not a video file FFmpeg can read", ""},
        {"picture.mp4", "is a still picture (png), not a video", ""},
        {"sound.m4a", "holds sound only, no video", ""},
        {"unindexed.mp4", "is an MP4/MOV file without its index", ""},
        {"cut.mp4", "", "is cut short: its index lists 30 frames, the file holds "},
        {"damaged.avi", "its first frame cannot be decoded: the file is damaged", ""},
        {"unknown.avi", "holds video coded as an unknown codec (tag QQQQ), which this FFmpeg cannot decode",
         ""},
    };
    for (const Case& c : cases) {
        const InputFacts facts = probeInput(dir.file(c.file));
        // An empty expectation demands an empty text, so the good files must pass with neither
        // problem nor warning.
        EXPECT_TRUE(beginsWith(facts.problem, c.problem)) << c.file << ": " << facts.problem;
        EXPECT_TRUE(beginsWith(facts.warning, c.warning)) << c.file << ": " << facts.warning;
    }
}

TEST(InputCheck, TheRateIsTheOneFramesAreTimedAtNotTheAverageOfTheTimestamps) {
    TempDirectory dir;
    // 29.97 fps on a 90 kHz clock with one frame 33 ticks late, as phones record: the container's average
    // becomes 73500/2453, a rate whose time base MPEG-4 cannot state.
    writeClip(dir.file("phone.mp4"),
              {"-frames:v", "49", "-vf", "settb=1/90000,setpts=N*3003+gte(N\\,20)*33", "-fps_mode",
               "passthrough", "-enc_time_base:v", "1/90000", "-video_track_timescale", "90000", "-c:v",
               "libx264", "-pix_fmt", "yuv420p"},
              "30000/1001");
    // Each frame from number 20 on carries the 33 extra ticks, so a single interval is longer. The
    // 49 frames last 49 x 3003 + 33 = 147180 ticks, and 49 x 90000 / 147180 reduces to 73500/2453.
    // Without this check, a clip whose average was still 30000/1001 would let a probe that reads
    // the average pass.
    const testsupport::ProgramRun average =
        testsupport::runTool("ffprobe", {"-v", "error", "-show_entries", "stream=avg_frame_rate", "-of",
                                         "default=nw=1:nk=1", dir.file("phone.mp4")});
    ASSERT_EQ(testsupport::outputLines(average), std::vector<std::string>{"73500/2453"});
    // One frame every two seconds: a rate below 1 has to survive as a fraction, since whole
    // numbers would turn it into 0.
    writeClip(dir.file("timelapse.avi"), {"-c:v", "mjpeg"}, "1/2");

    struct Case {
        std::string file;
        FrameRate rate;
    };
    const std::vector<Case> cases = {{"phone.mp4", {30000, 1001}}, {"timelapse.avi", {1, 2}}};
    for (const Case& c : cases) {
        const InputFacts facts = probeInput(dir.file(c.file));
        ASSERT_EQ(facts.problem, "") << c.file;
        EXPECT_EQ(facts.rate.numerator, c.rate.numerator) << c.file;
        EXPECT_EQ(facts.rate.denominator, c.rate.denominator) << c.file;
    }
    // A rate whose numerator MPEG-4 cannot state is brought to the nearest it can.
    const FrameRate encodable = encodableFrameRate({120000, 1001});
    EXPECT_LE(encodable.numerator, 65535);
    // The cast keeps the division from being done in integers. The target is about 119.88012, and
    // the rate brought within range may differ from it by no more than 0.00001.
    EXPECT_NEAR(double(encodable.numerator) / encodable.denominator, 120000.0 / 1001, 1e-5);
    EXPECT_LE(encodableFrameRate({73500, 2453}).numerator, 65535);
}

// Facts made by hand, with no file written for the path. The device is the same for all, so the
// inode alone decides whether two inputs are one file.
InputFacts facts(const std::string& path, FrameRate rate, ino_t inode) {
    InputFacts input;
    input.path = path;
    input.rate = rate;
    input.device = 1;
    input.inode = inode;
    return input;
}

TEST(InputCheck, OneFileTwiceAndRatesThatDifferAreFoundBetweenTheInputs) {
    const FrameRate ntsc{30000, 1001};
    struct Case {
        std::string name;
        std::vector<InputFacts> inputs;
        // Index of the refused input, counted from 0, or -1 for none. The messages count from 1:
        // index 2 is refused below for repeating "input #1", which is index 0.
        int refused;
        std::string reason;   // its start
        std::string warning;  // the start of the only warning; empty: none
    };
    // The drift is the difference of the rates. 25 beside 29.97 loses 4.97 frames a second and is
    // refused; 30 beside 29.97 differs by about 0.03, a frame in some 33 seconds, and gets a
    // warning. The suggested command quotes a path with a space and leaves a plain one bare.
    const std::vector<Case> cases = {
        {"three cameras alike",
         {facts("a.mp4", ntsc, 1), facts("b.mp4", ntsc, 2), facts("c.mp4", ntsc, 3)},
         -1,
         "",
         ""},
        {"one file through two paths",
         {facts("a.mp4", ntsc, 1), facts("b.mp4", ntsc, 2), facts("../x/a.mp4", ntsc, 1)},
         2,
         "../x/a.mp4: is the same file as input #1 (a.mp4); each camera is given once.",
         ""},
        {"25 beside 29.97",
         {facts("a.mp4", ntsc, 1), facts("my cam.mp4", {25, 1}, 2)},
         1,
         "my cam.mp4: runs at 25 frames per second, the first input (a.mp4) at 29.97: frame sets pair frames "
         "by "
         "their number, so its view would drift by 4.97 frames a second; retime it first: ffmpeg -i 'my "
         "cam.mp4' "
         "-vf fps=30000/1001 -c:a copy 'my cam-29.97fps.mp4'",
         ""},
        {"30 beside 29.97",
         {facts("a.mp4", ntsc, 1), facts("b.mp4", {30, 1}, 2)},
         -1,
         "",
         "b.mp4: runs at 30 frames per second, the first input (a.mp4) at 29.97: its view drifts by a frame "
         "every 33 "
         "seconds; to match them: ffmpeg -i b.mp4 -vf fps=30000/1001 -c:a copy b-29.97fps.mp4"},
        {"a rate not told is not compared", {facts("a.mp4", ntsc, 1), facts("b.mp4", {0, 1}, 2)}, -1, "", ""},
    };
    for (const Case& c : cases) {
        const InputVerdict verdict = compareInputs(c.inputs);
        EXPECT_EQ(verdict.refused, c.refused) << c.name;
        EXPECT_TRUE(beginsWith(verdict.reason, c.reason)) << c.name << ": " << verdict.reason;
        if (c.warning.empty()) {
            // The message is built only when the expectation fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(verdict.warnings.empty()) << c.name << ": " << verdict.warnings.front();
        } else {
            // Fatal, because the next check reads the first element.
            ASSERT_EQ(verdict.warnings.size(), 1u) << c.name;
            EXPECT_EQ(verdict.warnings.front(), c.warning) << c.name;
        }
    }
}

TEST(InputCheck, ALinkOrACopyOfAnInputIsTheSameCamera) {
    TempDirectory dir;
    writeClip(dir.file("a.mp4"), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    // Same pattern, length and codec as a.mp4 but with inverted colours, so the two differ in
    // content and must be accepted as two cameras.
    writeClip(dir.file("b.mp4"), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-vf", "negate"});
    // A relative target is resolved from the link's own directory, so it finds the a.mp4 beside
    // it.
    std::filesystem::create_symlink("a.mp4", dir.file("link.mp4"));
    // The copy is a separate file with its own inode, so comparing identities cannot reveal it;
    // that takes the sameBytes comparison handed to compareInputs below.
    std::filesystem::copy_file(dir.file("a.mp4"), dir.file("copy.mp4"));
    const auto verdictOf = [&](const std::string& second) {
        return compareInputs({probeInput(dir.file("a.mp4")), probeInput(dir.file(second))}, sameBytes);
    };
    EXPECT_EQ(verdictOf("b.mp4").refused, -1);
    // The wording tells which comparison found the repeat: a link is reported by identity, a copy
    // by its bytes.
    EXPECT_NE(verdictOf("link.mp4").reason.find("is the same file as input #1"), std::string::npos);
    EXPECT_NE(verdictOf("copy.mp4").reason.find("holds the same bytes as input #1"), std::string::npos);
}

}  // namespace
