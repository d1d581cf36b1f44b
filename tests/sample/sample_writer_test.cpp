/*
 * Runs the sample writer for real and checks what it leaves on disk. The writer tests share one
 * scheme: they write into a temporary directory of their own, decode the videos again, parse
 * truth.json, and compare both with a scene built from the same options or with an expected frame
 * count. Failures are provoked with an unusable path, zero frames and a disk that is too small.
 * The signal test starts the built program as a child process and stops it midway. The command
 * line parser is tested last, in memory, without touching the disk.
 */
#include "sample_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/core/persistence.hpp>
#include <opencv2/videoio.hpp>

#include "program_run.h"
#include "sample_command_line.h"
#include "sample_scene.h"
#include "small_file_system.h"
#include "temp_directory.h"

namespace {

namespace fs = std::filesystem;
using sample::SceneOptions;

// Gives a test a directory path that nothing occupies yet. SetUp clears the path but does not
// create it, so a successful writeSample has to make the directory itself.
class SampleWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test name keeps tests apart and the process id keeps parallel runs of the same
        // binary apart.
        dir_ = fs::temp_directory_path() /
               ("scenecast-sample-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(::getpid()));
        // Process ids are reused, so a run that was killed before TearDown may have left files
        // here. Removing a path that does not exist is not an error.
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// Reads until the capture yields no more, so the vector's size is the number of frames that really
// decode, not a count from the header. A file that cannot be opened gives an empty vector, which
// the callers' size checks turn into a failure.
std::vector<cv::Mat> decode(const fs::path& path, double* fps = nullptr) {
    cv::VideoCapture capture(path.string());
    if (fps) *fps = capture.get(cv::CAP_PROP_FPS);
    std::vector<cv::Mat> frames;
    // The capture may reuse this buffer for the next picture. Without the clone, the stored
    // matrices could all share the pixels of the last frame.
    cv::Mat frame;
    while (capture.read(frame)) frames.push_back(frame.clone());
    return frames;
}

// In decibels, higher meaning closer. The limit of 30 used below allows a mean squared error of
// about 65 (255 * 255 / 1000), roughly 8 grey levels, which leaves room for lossy video
// compression.
double psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

TEST_F(SampleWriterTest, WritesEveryFrameOfEveryVideoAndAReadableTruthFile) {
    SceneOptions options;
    options.frames = 7;
    // A fractional rate shows up any rounding to whole frames per second in the video header or
    // the truth file.
    options.fps = 29.97;
    options.cameras = 2;
    options.cameraWidth = 192;
    options.cameraHeight = 144;
    ASSERT_TRUE(sample::writeSample(options, dir_.string()));
    // Serves as the expected result, which works only because equal options produce equal scenes.
    const sample::SampleScene scene(options);

    double fps = 0;
    const std::vector<cv::Mat> panorama = decode(dir_ / "panorama.avi", &fps);
    // Must be an ASSERT: the lines below index frames 0 and 4 and would read past the end of a
    // shorter vector.
    ASSERT_EQ(panorama.size(), 7u);
    EXPECT_NEAR(fps, 29.97, 1e-3);
    EXPECT_EQ(panorama[0].size(), cv::Size(640, 360));
    EXPECT_GT(psnr(panorama[4], scene.panoramaFrame(4)), 30);
    for (int camera = 0; camera < 2; ++camera) {
        // File names count cameras from one while the scene counts from zero, so camera 0 is in
        // camera1.avi.
        const std::vector<cv::Mat> view = decode(dir_ / ("camera" + std::to_string(camera + 1) + ".avi"));
        ASSERT_EQ(view.size(), 7u);
        EXPECT_EQ(view[0].size(), cv::Size(192, 144));
        EXPECT_GT(psnr(view[6], scene.cameraFrame(camera, 6)), 30);
    }
    EXPECT_FALSE(fs::exists(dir_ / "camera3.avi"));

    cv::FileStorage truth((dir_ / "truth.json").string(),
                          cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
    ASSERT_TRUE(truth.isOpened());
    EXPECT_EQ(static_cast<int>(truth["frames"]), 7);
    // Compared exactly, unlike the coordinates below: the rate has to survive the trip through
    // JSON text as the same double.
    EXPECT_EQ(static_cast<double>(truth["fps"]), 29.97);
    ASSERT_EQ(truth["cameras"].size(), 2u);
    ASSERT_EQ(truth["truth"].size(), 7u);
    // Entries are indexed from zero, so this is the sixth, and its own frame field must say 5 as
    // well.
    const cv::FileNode frame5 = truth["truth"][5];
    EXPECT_EQ(static_cast<int>(frame5["frame"]), 5);
    EXPECT_NEAR(static_cast<double>(frame5["subject"]["x"]), scene.subjectInPanorama(5).x, 1e-3);
    EXPECT_NEAR(static_cast<double>(frame5["subject"]["trackerY"]), scene.trackerPoint(5).y, 1e-3);
    cv::Point2d inCamera;
    // Fills inCamera as well as returning visibility; the position is compared only when the
    // subject is in view. JSON holds the flag as 1 or 0.
    const bool visible = scene.subjectInCamera(1, 5, inCamera);
    EXPECT_EQ(static_cast<int>(frame5["cameras"][1]["visible"]), visible ? 1 : 0);
    if (visible) {
        EXPECT_NEAR(static_cast<double>(frame5["cameras"][1]["x"]), inCamera.x, 1e-3);
    }
    const cv::FileNode h = truth["cameras"][0]["cameraToPanorama"];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The tolerance grows with the entry, since a homography mixes tiny and large values:
            // an entry of 0 may be off by 1e-9, one of 500 by about 5e-7.
            EXPECT_NEAR(static_cast<double>(h[r][c]), scene.cameraToPanorama(0)(r, c),
                        1e-9 * (1 + std::abs(scene.cameraToPanorama(0)(r, c))));
        }
    }
}

TEST_F(SampleWriterTest, WithoutPanoramaWritesOnlyCamerasAndTruthEvenForOneFrame) {
    SceneOptions options;
    options.frames = 1;
    ASSERT_TRUE(sample::writeSample(options, dir_.string(), false));
    EXPECT_FALSE(fs::exists(dir_ / "panorama.avi"));
    EXPECT_EQ(decode(dir_ / "camera3.avi").size(), 1u);
    cv::FileStorage truth((dir_ / "truth.json").string(),
                          cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
    EXPECT_EQ(static_cast<std::string>(truth["panorama"]["file"]), "");
}

TEST_F(SampleWriterTest, FailsWithoutLeavingFilesWhenTheDirectoryCannotBeMade) {
    fs::create_directories(dir_);
    // The temporary stream closes at the end of the statement. A regular file in the middle of a
    // path stops directory creation even for root, which a permission bit would not.
    std::ofstream(dir_ / "plain-file") << "x";
    SceneOptions options;
    options.frames = 2;
    EXPECT_FALSE(sample::writeSample(options, (dir_ / "plain-file" / "out").string()));
    // Here the directory could be made, so it is the frame count alone that has to be refused.
    options.frames = 0;
    EXPECT_FALSE(sample::writeSample(options, (dir_ / "out").string()));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "truth.json"));
}

// Bytes held by the files of a directory that may not exist yet.
std::uintmax_t bytesIn(const fs::path& directory) {
    // With an error code instead of exceptions, a directory that is missing yields an empty range
    // and a total of 0, so the function can be polled before the program has created anything.
    std::error_code error;
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        // A file can be renamed or removed between being listed and being measured; it is then
        // left out of the sum.
        const std::uintmax_t size = entry.file_size(error);
        if (!error) bytes += size;
    }
    return bytes;
}

// Space a file takes on the small file system: whole pages.
std::uintmax_t pagesFor(std::uintmax_t bytes) { return (bytes + 4095) / 4096 * 4096; }

// A first run on the ordinary disk measures the output, and those sizes then set a small disk's
// capacity so that space runs out at a chosen point.
TEST_F(SampleWriterTest, AFullDiskFailsAndLeavesThePreviousFilesAsTheyWere) {
    SceneOptions options;
    options.frames = 10;
    ASSERT_TRUE(sample::writeSample(options, dir_.string()));
    // Rounded up per file, not on the total, because files do not share pages: 1 byte takes 4096
    // and 4097 bytes take 8192.
    std::uintmax_t videoBytes = 0;
    for (const std::string name : {"panorama.avi", "camera1.avi", "camera2.avi", "camera3.avi"})
        videoBytes += pagesFor(fs::file_size(dir_ / name));
    ASSERT_GT(fs::file_size(dir_ / "truth.json"), 4096u) << "the truth file must need more than one page";
    struct Case {
        std::string name;
        std::uintmax_t kilobytes;
        std::string message;
    };
    // The two short earlier files take one page each, and they keep that space because they must
    // survive a failed run.
    const std::uintmax_t previousFiles = 2 * 4096;
    // 64 KB is 16 pages, two of them already taken. The second size holds the videos, the earlier
    // files and one spare page; the truth file was just shown to need at least two, so it alone
    // fails. The sum is a multiple of 4096, so dividing by 1024 loses nothing.
    const std::vector<Case> cases = {
        {"the videos do not fit", 64, "(is the disk full?)"},
        {"only the truth file does not fit", (videoBytes + previousFiles + 4096) / 1024,
         "truth.json: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SmallFileSystem disk(static_cast<int>(c.kilobytes));
        // Skipping returns from the whole test, so without the mount neither case runs.
        if (!disk.available()) GTEST_SKIP() << "mounting a small file system needs root";
        testsupport::writeTextFile(disk.file("panorama.avi"), "an earlier panorama");
        testsupport::writeTextFile(disk.file("truth.json"), "an earlier truth");
        // The return value says only that writing failed; the reason goes to stderr. The capture
        // has to be collected before the next case starts another.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(sample::writeSample(options, disk.path()));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("scenecast-sample: cannot write " + disk.path()), std::string::npos)
            << printed;
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        // An exact list, so a leftover partial or temporary file fails the test just as a missing
        // earlier file does.
        EXPECT_EQ(testsupport::fileNamesIn(disk.path()),
                  (std::vector<std::string>{"panorama.avi", "truth.json"}));
        EXPECT_EQ(testsupport::readTextFile(disk.file("panorama.avi")), "an earlier panorama");
        EXPECT_EQ(testsupport::readTextFile(disk.file("truth.json")), "an earlier truth");
    }
}

TEST_F(SampleWriterTest, ASignalEndsEveryFileAtTheSameFrame) {
    // The expected status follows the shell convention of 128 plus the signal number: SIGINT is 2,
    // giving 130, and SIGTERM is 15, giving 143.
    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
    const int frames = 400;
    for (const auto& [signal, status] : signals) {
        SCOPED_TRACE(signal);
        // The second signal needs an empty directory too; files from the first run would satisfy
        // the byte count below at once and the signal would come too early.
        fs::remove_all(dir_);
        testsupport::RunningProgram program(fs::temp_directory_path().string(),
                                            {SCENECAST_SAMPLE_PROGRAM, "--out", dir_.string(), "--frames",
                                             std::to_string(frames), "--cameras", "2"});
        // Signalled once frames reach the disk: a file that only exists may still be waiting for its first
        // frame, and a slow machine (a sanitizer build, a loaded runner) can be there for seconds.
        for (int wait = 0; wait < 12000 && bytesIn(dir_) < 256 * 1024; ++wait) usleep(10000);
        // The wait is bounded at 12000 sleeps of 10 ms, about two minutes. After that the signal
        // is sent regardless and the checks below report what happened.
        program.sendSignal(signal);
        const testsupport::ProgramRun run = program.finish();

        EXPECT_EQ(run.exitCode, status) << run.err;
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        const std::string said = "scenecast-sample: stopped by " + name + "; ";
        // Must be an ASSERT, because the position found here is used as an offset into the text on
        // the next line.
        ASSERT_NE(run.err.find(said), std::string::npos) << run.err;
        // atoi stops at the first character that is not a digit, so "stopped by SIGINT; 57 of 400
        // frames" gives 57.
        const int written = std::atoi(run.err.c_str() + run.err.find(said) + said.size());
        EXPECT_NE(run.err.find(" of 400 frames written to every file in " + dir_.string()), std::string::npos)
            << run.err;
        // Together with the next check this proves the signal landed mid-run: 0 would mean before
        // the first frame, 400 that the program had finished.
        EXPECT_GT(written, 0);
        EXPECT_LT(written, frames) << "the run was not stopped";
        EXPECT_EQ(testsupport::fileNamesIn(dir_),
                  (std::vector<std::string>{"camera1.avi", "camera2.avi", "panorama.avi", "truth.json"}));
        for (const std::string video : {"panorama.avi", "camera1.avi", "camera2.avi"})
            EXPECT_EQ(static_cast<int>(decode(dir_ / video).size()), written) << video;
        cv::FileStorage truth((dir_ / "truth.json").string(),
                              cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
        // Both the stated count and the length of the list must be the frames written, not the 400
        // requested.
        EXPECT_EQ(static_cast<int>(truth["frames"]), written);
        EXPECT_EQ(static_cast<int>(truth["truth"].size()), written);
    }
}

TEST(SampleCommandLine, ReadsEveryOptionAndRejectsMalformedArguments) {
    const sample::SampleCommand full = sample::parseSampleCommand(
        {"--out",     "d",     "--width",   "800",        "--height",       "600", "--frames",        "5",
         "--fps",     "29.97", "--cameras", "4",          "--camera-width", "200", "--camera-height", "150",
         "--overlap", "0.25",  "--seed",    "4000000000", "--no-panorama"});
    EXPECT_EQ(full.error, "");
    EXPECT_EQ(full.outputDir, "d");
    EXPECT_EQ(full.options.width, 800);
    EXPECT_EQ(full.options.height, 600);
    EXPECT_EQ(full.options.frames, 5);
    EXPECT_DOUBLE_EQ(full.options.fps, 29.97);
    EXPECT_EQ(full.options.cameras, 4);
    EXPECT_EQ(full.options.cameraWidth, 200);
    EXPECT_EQ(full.options.cameraHeight, 150);
    EXPECT_DOUBLE_EQ(full.options.overlap, 0.25);
    // Larger than a signed 32-bit integer can hold (2147483647), so the seed has to be parsed as
    // unsigned.
    EXPECT_EQ(full.options.seed, 4000000000u);
    EXPECT_FALSE(full.withPanorama);
    EXPECT_TRUE(sample::parseSampleCommand({"--help"}).help);

    // Mixes switches that take no value with options that do, so a switch that swallowed its
    // neighbour would upset the options after it.
    const sample::SampleCommand walker = sample::parseSampleCommand(
        {"--out", "d", "--subject", "walker", "--subject-area", "2.5", "--subject-speed", "600", "--path",
         "leave-and-return", "--water", "--foliage", "--drift", "--passer-by", "--noise", "6"});
    EXPECT_EQ(walker.error, "");
    EXPECT_EQ(walker.options.subject, sample::SubjectKind::Walker);
    EXPECT_DOUBLE_EQ(walker.options.subjectAreaPercent, 2.5);
    EXPECT_DOUBLE_EQ(walker.options.subjectSpeed, 600);
    EXPECT_EQ(walker.options.path, sample::SubjectPath::LeaveAndReturn);
    EXPECT_TRUE(walker.options.water && walker.options.foliage && walker.options.drift &&
                walker.options.passerBy);
    EXPECT_DOUBLE_EQ(walker.options.noise, 6);

    const sample::SampleCommand team =
        sample::parseSampleCommand({"--out", "d", "--subject", "team", "--players", "20", "--player-area",
                                    "0.5", "--ball", "--rig-fov", "120"});
    EXPECT_EQ(team.error, "");
    EXPECT_EQ(team.options.subject, sample::SubjectKind::Team);
    EXPECT_EQ(team.options.players, 20);
    EXPECT_DOUBLE_EQ(team.options.playerAreaPercent, 0.5);
    EXPECT_TRUE(team.options.ball);
    EXPECT_DOUBLE_EQ(team.options.rigFieldOfView, 120);
    EXPECT_EQ(sample::parseSampleCommand({"--out", "d", "--subject", "walker", "--subject-row", "high"})
                  .options.subjectRow,
              sample::SubjectRow::High);

    struct Case {
        std::vector<std::string> arguments;
        const char* mentions;
    };
    // Near misses as well as plain mistakes: "64O" ends in a letter, "0.3x" has a valid start,
    // 99999999999 overflows an int, and a seed of -1 must not wrap to a large unsigned number. No
    // cameras and no panorama are refused as a pair because nothing would be written.
    const Case cases[] = {
        {{"--out", "d", "--subject-row", "top"}, "--subject-row"},
        {{"--width", "640"}, "--out"},
        {{"--out", "d", "--frames"}, "--frames"},
        {{"--out", "d", "--frames", "ten"}, "--frames"},
        {{"--out", "d", "--width", "64O"}, "--width"},
        {{"--out", "d", "--frames", "99999999999"}, "--frames"},
        {{"--out", "d", "--overlap", "0.3x"}, "--overlap"},
        {{"--out", "d", "--seed", "-1"}, "--seed"},
        {{"--out", "d", "--colour"}, "--colour"},
        {{"--out", "d", "extra"}, "extra"},
        {{"--out", "d", "--cameras", "0", "--no-panorama"}, "nothing to write"},
        {{"--out", "d", "--subject", "tram"}, "--subject"},
        {{"--out", "d", "--path", "zigzag"}, "--path"},
    };
    for (const Case& c : cases) {
        const std::string error = sample::parseSampleCommand(c.arguments).error;
        // An argument list accepted by mistake fails here too, since an empty error contains none
        // of the expected words.
        EXPECT_NE(error.find(c.mentions), std::string::npos) << "'" << error << "'";
    }
}

}  // namespace
