// A recording stitched in segments with one rig and joined: the joined panorama is the one-machine run's,
// frame for frame, with timestamps that run on; segments that cannot work, or cannot be put together, are
// refused with one line and leave no joined file behind.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "media_tools.h"
#include "photo_windows.h"
#include "stitch_program.h"
#include "temp_directory.h"
#include "video_frames.h"

namespace {

using testsupport::TempDirectory;
using testsupport::writeTextFile;

// Two and a half of the panorama encoder's groups of pictures, at 5 frames per second.
constexpr int kFrames = 30;
constexpr double kFps = 5;

// Each camera's clip, MPEG-4 with a key frame every 12 frames, so that a segment's start lies between key
// frames: its window of the photograph, softened a little, in a brightness that changes enough from frame to
// frame that a frame out of place shows (below 32 dB against its neighbours).
std::vector<std::string> writeClips(const TempDirectory& directory) {
    PhotoWindowsOptions options;
    options.window = cv::Size(320, 180);
    options.shift = 225;
    const PhotoWindows windows(options);
    std::vector<std::string> paths;
    for (int camera = 0; camera < options.windows; ++camera) {
        const std::string path = directory.file("camera" + std::to_string(camera) + ".avi");
        cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('F', 'M', 'P', '4'), kFps,
                               options.window, true);
        for (int k = 0; k < kFrames; ++k) {
            cv::Mat frame;
            cv::GaussianBlur(windows.views[camera], frame, cv::Size(), 1.2);
            frame += cv::Scalar::all((7 * k) % 40);
            writer << frame;
        }
        paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& videos) {
    arguments.insert(arguments.end(), videos.begin(), videos.end());
    return arguments;
}

// Seconds of every video packet of the file, in stored order.
std::vector<double> packetTimes(const std::string& path) {
    const testsupport::ProgramRun probe = testsupport::runTool(
        "ffprobe",
        {"-v", "error", "-select_streams", "v", "-show_entries", "packet=pts_time", "-of", "csv=p=0", path});
    std::vector<double> times;
    for (const std::string& line : testsupport::outputLines(probe)) times.push_back(std::stod(line));
    return times;
}

class Segments : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        clips = new TempDirectory;
        videos = writeClips(*clips);
        // The calibrating run is wanted for its rig: its first second is enough.
        writeTextFile(clips->file("stitching.ini"), "RedoStitching = 0\nLengthOfVideo = 1\n");
        const StitchRun calibrated =
            runStitchProgram(clips->path(), with({"--save-rig", "rig.json"}, videos));
        ASSERT_EQ(calibrated.exitStatus, 0) << calibrated.output << calibrated.errors;
        rig = clips->file("rig.json");
    }
    static void TearDownTestSuite() {
        delete wholeFrames;
        delete whole;
        delete clips;
    }

    // The frames of the run of the whole recording with the rig, made once when a test asks for them.
    static const std::vector<cv::Mat>& oneMachineFrames() {
        if (wholeFrames == nullptr) {
            whole = new TempDirectory;
            const StitchRun oneMachine = runStitchProgram(whole->path(), with({"--rig", rig}, videos));
            EXPECT_EQ(oneMachine.exitStatus, 0) << oneMachine.output << oneMachine.errors;
            wholeFrames =
                new std::vector<cv::Mat>(testsupport::readAllFrames(whole->file("stitchedVideo.mpeg")));
        }
        return *wholeFrames;
    }

    // Stitches the segments between the boundaries (the last open to the end), each in a directory of its
    // own, and joins them in `work`. False, with the reason recorded as a failure, when a step fails.
    bool stitchAndJoin(const std::vector<int>& boundaries, std::vector<std::string>& segments) {
        for (size_t k = 0; k < boundaries.size(); ++k) {
            const std::string range = std::to_string(boundaries[k]) + ":" +
                                      (k + 1 < boundaries.size() ? std::to_string(boundaries[k + 1]) : "");
            parts.emplace_back();
            const StitchRun run =
                runStitchProgram(parts.back().path(), with({"--rig", rig, "--frames", range}, videos));
            EXPECT_EQ(run.exitStatus, 0) << range << ": " << run.output << run.errors;
            if (run.exitStatus != 0) return false;
            segments.push_back(parts.back().file("stitchedVideo.mpeg"));
        }
        const StitchRun join =
            runStitchProgram(work.path(), with({"--join", "stitchedVideo.mpeg"}, segments));
        EXPECT_EQ(join.exitStatus, 0) << join.output << join.errors;
        return join.exitStatus == 0;
    }

    static TempDirectory* clips;
    static TempDirectory* whole;
    static std::string rig;
    static std::vector<std::string> videos;
    static std::vector<cv::Mat>* wholeFrames;
    std::deque<TempDirectory> parts;  // a deque: a directory never moves
    TempDirectory work;
};
TempDirectory* Segments::clips = nullptr;
TempDirectory* Segments::whole = nullptr;
std::string Segments::rig;
std::vector<std::string> Segments::videos;
std::vector<cv::Mat>* Segments::wholeFrames = nullptr;

}  // namespace

TEST_F(Segments, JoinedSegmentsPlayAsTheOneMachineRunWithUnbrokenTimestamps) {
    const std::vector<cv::Mat>& oneMachine = oneMachineFrames();
    ASSERT_EQ(oneMachine.size(), static_cast<size_t>(kFrames));
    // Cuts on the encoder's key frames (12 with a warm-up from the start, 24 with one from 12) and inside its
    // groups of pictures and the inputs' (5, 17), the last segment open to the end.
    const std::vector<int> cuts = {0, 5, 12, 17, 24};
    std::vector<std::string> segments;
    ASSERT_TRUE(stitchAndJoin(cuts, segments));

    // The join copies the segments' frames as they are.
    std::vector<cv::Mat> pieces;
    for (const std::string& segment : segments)
        for (const cv::Mat& frame : testsupport::readAllFrames(segment)) pieces.push_back(frame);
    const std::vector<cv::Mat> joined = testsupport::readAllFrames(work.file("stitchedVideo.mpeg"));
    ASSERT_EQ(joined.size(), oneMachine.size());
    ASSERT_EQ(pieces.size(), joined.size());
    // A segment cut on a key frame gives the one-machine run's frames; one cut inside a group of pictures
    // gives them within the encoder's noise (38 dB at this size and content, above 43 dB for camera footage
    // at 1280x720: bench/stitching/segments_bench.py), where a frame out of place falls below 32 dB.
    size_t segment = 0;
    for (size_t k = 0; k < joined.size(); ++k) {
        while (segment + 1 < cuts.size() && static_cast<int>(k) >= cuts[segment + 1]) ++segment;
        ASSERT_EQ(joined[k].size(), oneMachine[0].size()) << "frame " << k;
        EXPECT_EQ(cv::norm(joined[k], pieces[k], cv::NORM_INF), 0) << "frame " << k;
        if (cuts[segment] % 12 == 0)
            EXPECT_EQ(cv::norm(joined[k], oneMachine[k], cv::NORM_INF), 0) << "frame " << k;
        else
            EXPECT_GE(cv::PSNR(joined[k], oneMachine[k]), 36) << "frame " << k;
    }

    const std::vector<double> times = packetTimes(work.file("stitchedVideo.mpeg"));
    ASSERT_EQ(times.size(), joined.size());
    for (size_t k = 1; k < times.size(); ++k)
        EXPECT_NEAR(times[k] - times[k - 1], 1 / kFps, 1e-3) << "packet " << k;
}

TEST_F(Segments, SegmentArgumentsThatCannotWorkAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* line;
    };
    const std::vector<Case> cases = {
        {{"--frames", "0:3"}, 2, "--frames needs --rig"},
        {{"--rig", rig, "--frames", "3:3"}, 2, "--frames takes A:B"},
        {{"--rig", rig, "--frames", "-1:3"}, 2, "--frames takes A:B"},
        {{"--rig", rig, "--frames", "40:"}, 1, "--frames starts at frame set 40, past"},
        {{"--rig", rig, "--frames", "20:31"}, 1, "--frames ends at frame set 31, but the inputs hold 30"},
        {{"--join", "stitchedVideo.mpeg", "--rig", rig}, 2, "--join takes the segments alone"},
    };
    for (const Case& c : cases) {
        const StitchRun run = runStitchProgram(work.path(), with(c.arguments, videos));
        EXPECT_EQ(run.exitStatus, c.status) << c.line << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.line), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(work.file("stitchedVideo.mpeg"))) << c.line;
    }
}

TEST_F(Segments, SegmentsThatDoNotFitTogetherAreRefusedAndLeaveNoJoinedFile) {
    // The calibrating run's panorama is a segment as good as any.
    const std::string first = clips->file("stitchedVideo.mpeg");
    const auto made = [&](const std::string& name, const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"-v", "error", "-f", "lavfi", "-i"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        for (const char* rest : {"-frames:v", "3", "-f", "mpeg"}) command.push_back(rest);
        command.push_back(work.file(name));
        EXPECT_EQ(testsupport::runTool("ffmpeg", command).exitCode, 0) << name;
        return work.file(name);
    };
    const cv::Size panorama = testsupport::readAllFrames(first).front().size();
    const std::string sameSize = std::to_string(panorama.width) + "x" + std::to_string(panorama.height);
    writeTextFile(work.file("empty.mpeg"), "");
    writeTextFile(work.file("notes.mpeg"), "Segment two was not stitched.\n");
    struct Case {
        const char* name;
        std::string second;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"missing", work.file("missing.mpeg"), work.file("missing.mpeg") + ": cannot be read as a video"},
        {"empty", work.file("empty.mpeg"), work.file("empty.mpeg") + ": cannot be read as a video"},
        {"text", work.file("notes.mpeg"), work.file("notes.mpeg") + ": cannot be read as a video"},
        {"another size", made("small.mpeg", {"testsrc=size=64x48:rate=5", "-c:v", "mpeg4"}),
         work.file("small.mpeg") + ": its frames are 64x48, those of the first segment (" + first + ") " +
             sameSize},
        {"another rate", made("fast.mpeg", {"testsrc=size=" + sameSize + ":rate=10", "-c:v", "mpeg4"}),
         work.file("fast.mpeg") + ": its frame rate is 10/1, that of the first segment"},
        {"another codec", made("other.mpeg", {"testsrc=size=" + sameSize + ":rate=25", "-c:v", "mpeg1video"}),
         work.file("other.mpeg") + ": its video is mpeg1video, that of the first segment"},
    };
    for (const Case& c : cases) {
        const StitchRun join =
            runStitchProgram(work.path(), {"--join", "stitchedVideo.mpeg", first, c.second});
        EXPECT_EQ(join.exitStatus, 1) << c.name << ": " << join.errors;
        EXPECT_NE(join.errors.find(c.line), std::string::npos) << c.name << ": " << join.errors;
        EXPECT_FALSE(std::filesystem::exists(work.file("stitchedVideo.mpeg"))) << c.name;
    }
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
        EXPECT_EQ(entry.path().filename().string().find(".stitchedVideo"), std::string::npos) << entry.path();
}
