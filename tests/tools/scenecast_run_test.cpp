// scenecast-run: the whole job from a directory that holds nothing of the project, as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "damaged_media.h"
#include "preview_picture.h"
#include "program_run.h"
#include "run/layout_file.h"
#include "sample_writer.h"
#include "sound_clips.h"
#include "temp_directory.h"
#include "video_frames.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDirectory;

const std::string kRunProgram = SCENECAST_RUN_PROGRAM;
const std::string kPicturesProgram = SCENECAST_PICTURES_PROGRAM;
constexpr int kFrames = 24;

int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

// Each picture is there; the preview's outlines follow the cameras' outlines in the stitcher's layout file.
void expectPictures(const std::string& out) {
    const cv::Mat preview = cv::imread(out + "/preview.png");
    ASSERT_FALSE(preview.empty());
    EXPECT_FALSE(cv::imread(out + "/path.png").empty());
    EXPECT_FALSE(cv::imread(out + "/contact.png").empty());
    const std::vector<outputs::CalibrationLayout> layouts =
        outputs::readLayoutFile(out + "/stitchedVideo.layout.json");
    ASSERT_FALSE(layouts.empty());
    ASSERT_EQ(layouts.front().cameras.size(), 3u);
    const double scale = pictures::previewScale(layouts.front().panorama.width);
    for (const outputs::CameraPlace& camera : layouts.front().cameras) {
        int onOutline = 0;
        int inView = 0;  // a crop of the borders leaves parts of the outlines outside the picture
        for (const cv::Point& point : camera.outline) {
            cv::Point at(cvRound(point.x * scale), cvRound(point.y * scale));
            if (at.x < -1 || at.y < -1 || at.x > preview.cols || at.y > preview.rows) continue;
            ++inView;
            at.x = std::clamp(at.x, 0, preview.cols - 1);
            at.y = std::clamp(at.y, 0, preview.rows - 1);
            const cv::Vec3b pixel = preview.at<cv::Vec3b>(at);
            const cv::Scalar colour = pictures::cameraColour(camera.video);
            onOutline += std::abs(pixel[0] - colour[0]) + std::abs(pixel[1] - colour[1]) +
                             std::abs(pixel[2] - colour[2]) <
                         40;
        }
        // Where outlines cross, the later one covers the earlier; most of each outline is its own.
        EXPECT_GE(inView, 8) << "camera " << camera.video;
        EXPECT_GT(onOutline, inView * 2 / 3) << "camera " << camera.video;
    }
}

// Every file of a directory with its bytes, to show that a job left it exactly as it was.
std::map<std::string, std::string> contentsOf(const std::string& directory) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : testsupport::fileNamesIn(directory)) {
        if (fs::is_regular_file(directory + "/" + name))
            contents[name] = testsupport::readTextFile(directory + "/" + name);
    }
    return contents;
}

// A copy of a directory's files with their modification times, as the job left them.
void copyJob(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    for (const std::string& name : testsupport::fileNamesIn(from)) {
        fs::copy_file(from + "/" + name, to + "/" + name);
        fs::last_write_time(to + "/" + name, fs::last_write_time(from + "/" + name));
    }
}

// The last line a job wrote on standard error.
std::string lastLine(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
        if (!line.empty()) last = line;
    }
    return last;
}

// Work directories that a job left beside out (those of failed and stopped jobs).
std::vector<std::string> workDirectoriesBeside(const std::string& out) {
    std::vector<std::string> found;
    const fs::path path(out);
    for (const std::string& name : testsupport::fileNamesIn(path.parent_path().string())) {
        if (name.rfind(path.filename().string() + ".run-", 0) == 0)
            found.push_back((path.parent_path() / name).string());
    }
    return found;
}

class ScenecastRunTest : public ::testing::Test {
  protected:
    // Three camera videos whose panorama is tall enough for the 800x600 window, and three too small for
    // it, under names with a space and non-ASCII letters.
    static void SetUpTestSuite() {
        recordings = std::make_unique<TempDirectory>();
        sample::SceneOptions options;
        options.frames = kFrames;
        options.cameras = 3;
        options.cameraWidth = 400;
        options.cameraHeight = 720;
        options.width = 960;
        options.height = 864;
        ASSERT_TRUE(sample::writeSample(options, recordings->file("große Aufnahme"), false));
        options.cameraWidth = 320;
        options.cameraHeight = 240;
        options.width = 640;
        options.height = 288;
        ASSERT_TRUE(sample::writeSample(options, recordings->file("small"), false));
        // The tall cameras again, the second and third with sound: a beep 0.3 s and 0.6 s into each.
        fs::create_directories(recordings->file("with sound"));
        fs::copy_file(cameras("große Aufnahme")[0], recordings->file("with sound/camera1.avi"));
        for (int camera : {1, 2}) {
            ASSERT_TRUE(testsupport::addBeepSound(
                cameras("große Aufnahme")[camera],
                recordings->file("with sound/camera" + std::to_string(camera + 1) + ".mkv"),
                {0.3 * camera, 1.5, 0.0}));
        }
    }
    static void TearDownTestSuite() { recordings.reset(); }

    static std::vector<std::string> cameras(const std::string& set) {
        std::vector<std::string> paths;
        for (int camera = 0; camera < 3; ++camera) {
            paths.push_back(recordings->file(set + "/" + sample::cameraFileName(camera)));
        }
        return paths;
    }
    // The output directory of a whole job on the tall cameras, with its defaults, made when first asked
    // for; copied, never changed.
    static std::string earlierJob() {
        const std::string out = recordings->file("earlier job");
        if (fs::exists(out + "/scenecast-run.json")) return out;
        std::vector<std::string> arguments = cameras("große Aufnahme");
        arguments.insert(arguments.end(), {"--out", out});
        const testsupport::ProgramRun run = runJob(recordings->path(), arguments);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        return out;
    }

    static testsupport::ProgramRun runJob(const std::string& workingDirectory,
                                          std::vector<std::string> arguments,
                                          const std::vector<std::string>& environment = {}) {
        arguments.insert(arguments.begin(), kRunProgram);
        return testsupport::runProgram(workingDirectory, arguments, environment);
    }

    static std::unique_ptr<TempDirectory> recordings;
};
std::unique_ptr<TempDirectory> ScenecastRunTest::recordings;

TEST_F(ScenecastRunTest, RunsTheWholeJobFromAnyDirectoryAndReportsWhatTheFilesHold) {
    TempDirectory user;
    // The beeps sound at other moments in each camera to tell their sounds apart; the stitcher would take
    // them for cameras started apart, so no start offsets are looked for.
    const std::vector<std::string> arguments = {recordings->file("with sound/camera1.avi"),
                                                recordings->file("with sound/camera2.mkv"),
                                                recordings->file("with sound/camera3.mkv"),
                                                "--offsets",
                                                "0",
                                                "--audio-from",
                                                "3",
                                                "--panorama-mp4",
                                                "--size",
                                                "640x360"};
    const testsupport::ProgramRun run = runJob(user.path(), arguments);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const std::string out = user.file("scenecast-out");
    for (const char* name : {"stitchedVideo.mpeg", "tracking_output.txt", "tracking_output.regions.txt",
                             "initialROIDataOpenCV.yaml", "panDataPointsOut.yaml", "outputVideo.avi",
                             "outputVideo.mp4", "panorama.mp4", "stitch.log", "track.log", "pan.log",
                             "share.log", "share-panorama.log", "scenecast-run.json"}) {
        EXPECT_TRUE(fs::is_regular_file(out + "/" + name)) << name;
    }
    EXPECT_EQ(testsupport::fileNamesIn(user.path()), std::vector<std::string>{"scenecast-out"})
        << "the work directory is gone";
    const std::vector<cv::Mat> panned = testsupport::readAllFrames(out + "/outputVideo.avi");
    ASSERT_EQ(panned.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(panned[0].size(), cv::Size(640, 360));
    const std::string tracker = testsupport::readTextFile(out + "/tracking_output.txt");
    EXPECT_EQ(lineCount(tracker), kFrames - 3);

    // One line per stage as it starts, in order, then the summary with what the files hold.
    const std::vector<std::string> starts = {
        "scenecast-run: this job's files are made in ",
        "scenecast-run: stitching 3 cameras into stitchedVideo.mpeg",
        "scenecast-run: tracking the movement",
        "scenecast-run: panning a 640x360 window over the panorama into outputVideo.avi\n",
        "scenecast-run: writing outputVideo.mp4 (H.264, with the sound of camera 3 from its frame ",
        "scenecast-run: writing the panorama as panorama.mp4 (H.264, with the same sound)",
        "scenecast-run: drawing preview.png"};
    std::size_t at = 0;
    for (const std::string& start : starts) {
        at = run.out.find(start, at);
        EXPECT_NE(at, std::string::npos) << start << "\n" << run.out;
    }
    EXPECT_NE(run.out.find("frame sets stitched: " + std::to_string(kFrames) + " from 3 cameras"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(out + "/outputVideo.avi: " + std::to_string(kFrames) +
                           " frames of 640x360, 25.00 fps, 0.96 s"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(out + "/outputVideo.mp4: " + std::to_string(kFrames) +
                           " frames of 640x360, 25.00 fps, 0.96 s, sound 0.9"),
              std::string::npos)
        << run.out;
    // Both MP4 files carry the third camera's sound from the frame the panorama starts with.
    const int offset =
        outputs::cameraOffsetFrames(outputs::readStartOffsets(out + "/stitchedVideo.layout.json"), 3);
    for (const char* mp4 : {"outputVideo.mp4", "panorama.mp4"}) {
        const std::vector<float> sound = testsupport::decodedSound(out + "/" + mp4, 8000);
        EXPECT_NEAR(sound.size() / 8000.0, kFrames / 25.0, 0.2) << mp4;
        EXPECT_NEAR(testsupport::beepStart(sound, 8000), 0.6 - offset / 25.0, 0.02) << mp4;
    }
    EXPECT_NE(run.out.find("frames with movement: "), std::string::npos);
    // One count of tracked frames, with the frames it covers beside the panorama's.
    const std::string last = std::to_string(kFrames - 1);
    EXPECT_NE(run.out.find(" of the " + std::to_string(kFrames - 3) + " tracked (frames 3 to " + last +
                           " of the panorama's 0 to " + last + ")\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("cameras in the panorama: #1 columns "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(stitching settings: the defaults, with borders cropped; start offsets 0)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(
        run.out.find("  start offsets (frames skipped at each camera's start): #1 0 (off), #2 0 (off), #3 0 "
                     "(off)\n"),
        std::string::npos)
        << run.out;
    expectPictures(out);

    // The companion program makes them again from the directory alone.
    for (const char* picture : {"preview.png", "path.png", "contact.png"}) fs::remove(out + "/" + picture);
    const testsupport::ProgramRun again = testsupport::runProgram(user.path(), {kPicturesProgram, out});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    expectPictures(out);
}

// Offsets that do not fit the cameras are refused before anything runs (the whole job above hands its
// offsets to the stitcher and says them in the summary).
TEST_F(ScenecastRunTest, StartOffsetsThatDoNotFitTheCamerasAreRefused) {
    TempDirectory user;
    for (const std::string offsets : {"2,0", "2,0,-1", "two"}) {
        std::vector<std::string> arguments = cameras("große Aufnahme");
        arguments.insert(arguments.end(), {"--offsets", offsets});
        const testsupport::ProgramRun refused = runJob(user.path(), arguments);
        EXPECT_EQ(refused.exitCode, 2) << offsets;
        EXPECT_NE(refused.err.find("--offsets " + offsets +
                                   ": expected 3 whole numbers of frames separated by commas, or 0"),
                  std::string::npos)
            << refused.err;
    }
    EXPECT_EQ(testsupport::fileNamesIn(user.path()), std::vector<std::string>{});
}

TEST_F(ScenecastRunTest, ARerunThatFailsAtAnyStageKeepsTheEarlierOutputs) {
    struct Case {
        std::string stage;
        std::vector<std::string> arguments;
        std::string log;  // the failing stage's log, in the failed job's own directory
    };
    const std::vector<Case> cases = {
        {"stitching", {cameras("small")[0], cameras("große Aufnahme")[2]}, "stitch.log"},
        {"tracking", {"--from", "track", "--track-argument=--frobnicate"}, "track.log"},
        {"panning", {"--from", "pan", "--pan-options", "--no-such-option"}, "pan.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        TempDirectory user;
        const std::string out = user.file("my job");
        copyJob(earlierJob(), out);
        testsupport::writeTextFile(out + "/notes.txt", "the user's own");
        const auto before = contentsOf(out);

        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--out", out});
        const testsupport::ProgramRun run = runJob(user.path(), arguments);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("the " + c.stage + " stage failed"), std::string::npos) << run.err;
        EXPECT_TRUE(contentsOf(out) == before) << "the earlier job's files changed";
        const std::vector<std::string> left = workDirectoriesBeside(out);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(lastLine(run.err), "scenecast-run: the earlier outputs in \"" + out +
                                         "\" are as they were; this job's files and logs are in \"" +
                                         left[0] + "\"");
        EXPECT_TRUE(fs::is_regular_file(left[0] + "/" + c.log));
    }
}

// --from builds on what an earlier job left: it runs the stages from there on and leaves the earlier
// stages' files as they were, and it refuses to build on files that are missing, changed or another job's.
TEST_F(ScenecastRunTest, FromAStageRunsOnlyTheLaterStagesOnTheEarlierJobsFiles) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::string damage;  // a file of the earlier job removed ("-name") or appended to ("+name")
        int exitCode;
        std::string said;  // on standard output when it succeeds, the error line when it does not
    };
    const std::vector<Case> cases = {
        {"tracking again",
         {"--from", "track", "--detector", "differencing"},
         "",
         0,
         "scenecast-run: tracking the movement"},
        {"panning again",
         {"--from", "pan", "--pan-options", "--dead-zone 100"},
         "",
         0,
         "scenecast-run: panning a "},
        {"a changed tracker file",
         {"--from", "pan"},
         "+tracking_output.txt",
         1,
         "tracking_output.txt\", which has changed since that run; run the whole job again"},
        {"no panorama",
         {"--from", "track"},
         "-stitchedVideo.mpeg",
         1,
         "stitchedVideo.mpeg\", which is missing"},
        {"no record of a job",
         {"--from", "pan"},
         "-scenecast-run.json",
         1,
         "but it holds none (no scenecast-run.json); run the whole job first"},
        {"other cameras",
         {"--from", "pan", cameras("small")[0], cameras("small")[1]},
         "",
         1,
         "were made from other cameras than those given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory user;
        const std::string out = user.file("my job");
        copyJob(earlierJob(), out);
        if (!c.damage.empty() && c.damage[0] == '-') fs::remove(out + "/" + c.damage.substr(1));
        if (!c.damage.empty() && c.damage[0] == '+') {
            std::ofstream(out + "/" + c.damage.substr(1), std::ios::app) << "1000 - -\n";
        }
        const auto before = contentsOf(out);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--out", out});
        const testsupport::ProgramRun run = runJob(user.path(), arguments);
        ASSERT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        if (c.exitCode != 0) {
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
            EXPECT_TRUE(contentsOf(out) == before);
            continue;
        }
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("scenecast-run: stitching"), std::string::npos) << run.out;
        // A path with a space is quoted, so that it can be told from the words around it.
        EXPECT_NE(run.out.find("  \"" + out + "/outputVideo.avi\": "), std::string::npos) << run.out;
        // The earlier job's cameras have no sound, which is said once.
        const std::string noSound = "without sound: no camera video has any";
        EXPECT_NE(run.out.find(noSound), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(noSound), run.out.rfind(noSound)) << run.out;
        const bool tracked = run.out.find("scenecast-run: tracking") != std::string::npos;
        EXPECT_EQ(tracked, c.arguments[1] == "track");
        // The earlier stages' files are the earlier job's, byte for byte; the later ones are new.
        const auto after = contentsOf(out);
        for (const char* kept :
             {"stitchedVideo.mpeg", "stitchedVideo.layout.json", "stitch.log", "stitching.ini"})
            EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
        if (!tracked) {
            EXPECT_EQ(after.at("tracking_output.txt"), before.at("tracking_output.txt"));
        }
        EXPECT_NE(after.at("scenecast-run.json"), before.at("scenecast-run.json"));
        EXPECT_EQ(testsupport::readAllFrames(out + "/outputVideo.avi").size(), static_cast<size_t>(kFrames));
        EXPECT_EQ(testsupport::readAllFrames(out + "/outputVideo.mp4").size(), static_cast<size_t>(kFrames));
        if (tracked) {
            // What this job left is a whole job again, which the next --from builds on.
            const testsupport::ProgramRun next = runJob(user.path(), {"--from", "pan", "--out", out, "-q"});
            EXPECT_EQ(next.exitCode, 0) << next.err;
        }
    }
    TempDirectory user;
    const testsupport::ProgramRun none = runJob(user.path(), {"--from", "track", "--out", "missing"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_FALSE(fs::exists(user.file("missing")));
}

// A camera that ends before the frame count its file gives: the stitcher writes a shorter panorama with
// status 3, the job tracks and pans it all the same, and ends with 3 and the stitcher's reason.
TEST_F(ScenecastRunTest, AShortenedPanoramaIsTrackedAndPannedAndTheJobEndsWithThree) {
    TempDirectory user;
    std::vector<std::string> arguments = cameras("große Aufnahme");
    testsupport::writeCutCopy(arguments[2], user.file("cut short.avi"), 0.6);
    arguments[2] = user.file("cut short.avi");
    const testsupport::ProgramRun run = runJob(user.path(), arguments);
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    const std::string out = user.file("scenecast-out");
    const std::size_t panned = testsupport::readAllFrames(out + "/outputVideo.avi").size();
    EXPECT_GT(panned, 0u);
    EXPECT_LT(panned, static_cast<size_t>(kFrames));
    EXPECT_NE(run.out.find("done in"), std::string::npos);
    const std::string said = lastLine(run.err);
    EXPECT_EQ(
        said.rfind("scenecast-run: every stage ended, but the panorama may be shorter than the cameras", 0),
        0u)
        << run.err;
    EXPECT_NE(said.find("cut short.avi: ends after frame"), std::string::npos) << said;
}

// The job's stage programs replaced by one that waits for a signal, to see what the job does with one.
class ScenecastRunStopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy_file(kRunProgram, programs.file("scenecast-run"));
        const std::string stage = programs.file("scenecast-stitch");
        testsupport::writeTextFile(
            stage,
            "#!/bin/sh\n"
            "stop() { echo \"$1\" >>\"$STAGE_LOG\"; sleep 0.3; echo ended >>\"$STAGE_LOG\"; "
            "exit \"$2\"; }\n"
            "trap 'stop INT 130' INT\n"
            "trap 'stop TERM 143' TERM\n"
            "echo \"group $(cut -d' ' -f5 /proc/$$/stat) of $$\" >>\"$STAGE_LOG\"\n"
            "echo 'stage ready' >&2\n"
            "while :; do sleep 0.02; done\n");
        fs::permissions(stage, fs::perms::owner_all);
        testsupport::writeTextFile(user.file("one.avi"), "not looked at");
        testsupport::writeTextFile(user.file("two.avi"), "not looked at");
        fs::create_directories(out);
        testsupport::writeTextFile(out + "/outputVideo.avi", "the earlier job's");
    }

    testsupport::RunningProgram start() {
        return testsupport::RunningProgram(
            user.path(), {programs.file("scenecast-run"), "one.avi", "two.avi", "--out", out},
            {"STAGE_LOG=" + stageLog});
    }

    TempDirectory programs;
    TempDirectory user;
    const std::string out = user.file("out dir");
    const std::string stageLog = user.file("stage.log");
};

TEST_F(ScenecastRunStopTest, ASignalIsPassedOnToTheRunningStageWhichTheJobWaitsFor) {
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [signal, status] : cases) {
        SCOPED_TRACE(status);
        fs::remove(stageLog);
        testsupport::RunningProgram job = start();
        ASSERT_TRUE(job.waitForOutput("stage ready", 10));
        job.sendSignal(signal);
        const testsupport::ProgramRun run = job.finish();
        EXPECT_EQ(run.exitCode, status) << run.err;
        // Exactly one signal reached the stage, in a process group of its own, and it had ended first.
        std::istringstream log(testsupport::readTextFile(stageLog));
        std::string group, of, leader, firstSignal, ended, more;
        log >> group >> group >> of >> leader >> firstSignal >> ended;
        EXPECT_EQ(group, leader);
        EXPECT_EQ(firstSignal, signal == SIGINT ? "INT" : "TERM");
        EXPECT_EQ(ended, "ended");
        EXPECT_FALSE(log >> more) << more;
        const std::vector<std::string> left = workDirectoriesBeside(out);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(lastLine(run.err), std::string("scenecast-run: stopped by ") +
                                         (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                         " during the stitching stage; nothing was put into \"" + out +
                                         "\", and this job's files so far are in \"" + left[0] + "\"");
        EXPECT_EQ(testsupport::readTextFile(out + "/outputVideo.avi"), "the earlier job's");
    }
}

TEST_F(ScenecastRunStopTest, ASecondJobIntoTheSameDirectoryIsRefusedAtOnce) {
    testsupport::RunningProgram first = start();
    ASSERT_TRUE(first.waitForOutput("stage ready", 10));
    const testsupport::ProgramRun second = testsupport::runProgram(
        user.path(), {programs.file("scenecast-run"), "one.avi", "two.avi", "--out", out});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err,
              "scenecast-run: cannot write into \"" + out + "\": another scenecast-run is writing into it\n");
    EXPECT_EQ(workDirectoriesBeside(out).size(), 1u) << "the first job's work directory is its own";
    first.sendSignal(SIGTERM);
    EXPECT_EQ(first.finish().exitCode, 143);
}

// With the working directory as the output directory, its own settings files are the run's and survive it.
TEST_F(ScenecastRunTest, TheWorkingDirectorysSettingsFilesAreUsedAndKept) {
    // The job's work directory is made beside the working directory, so inside this one.
    TempDirectory parent;
    const fs::path user = parent.file("user");
    fs::create_directories(user);
    const std::string stitching = "# the user's stitching settings\nBlendType = feather\n";
    const std::string tracking = "MinArea = 6\n";
    testsupport::writeTextFile((user / "stitching.ini").string(), stitching);
    testsupport::writeTextFile((user / "tracking.ini").string(), tracking);
    std::vector<std::string> arguments = cameras("große Aufnahme");
    arguments.insert(arguments.end(), {"--out", "."});
    const testsupport::ProgramRun run = runJob(user.string(), arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(testsupport::readTextFile((user / "stitching.ini").string()), stitching);
    EXPECT_EQ(testsupport::readTextFile((user / "tracking.ini").string()), tracking);
    EXPECT_NE(run.out.find("(stitching settings: " + (user / "stitching.ini").string() + ")"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("(tracking settings: " + (user / "tracking.ini").string() + ")"),
              std::string::npos)
        << run.out;
    EXPECT_NE(testsupport::readTextFile((user / "stitch.log").string()).find("BlendType set to \"feather\"."),
              std::string::npos);
    EXPECT_NE(run.err.find("Setting MinArea to: 6."), std::string::npos) << run.err;
}

TEST_F(ScenecastRunTest, AFailureNamesTheStageAndShowsTheEndOfItsLog) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::string error;   // the first line on standard error
        std::string logged;  // a line of the failing stage's own messages shown with it
    };
    const std::vector<Case> cases = {
        {"missing camera",
         {"missing one.avi", cameras("small")[1]},
         "scenecast-run: the camera video \"missing one.avi\" cannot be read: no such file",
         ""},
        {"a directory for the settings file",
         {cameras("small")[0], cameras("small")[1], "--stitching-settings", "."},
         "scenecast-run: the stitching settings file \".\" cannot be read: it is a directory",
         ""},
        {"unrelated cameras",
         {cameras("small")[0], cameras("große Aufnahme")[2]},
         "scenecast-run: the stitching stage failed: scenecast-stitch ended with exit status 1",
         "Cannot stitch videos together"},
        {"cameras out of order: the job's own command line in the order of their views",
         {cameras("small")[1], cameras("small")[0], cameras("small")[2], "--out", "there"},
         "scenecast-run: the stitching stage failed: scenecast-stitch ended with exit status 1",
         "scenecast-run: the cameras are given out of order; in the order of their views: scenecast-run " +
             cameras("small")[0] + " " + cameras("small")[1] + " " + cameras("small")[2] +
             " --out there (or add --reorder)\n"},
        {"tracking options refused",
         {cameras("small")[0], cameras("small")[1], cameras("small")[2], "--track-argument=--frobnicate"},
         "scenecast-run: the tracking stage failed: scenecast-track ended with exit status 2",
         ""},
        {"detector refused",
         {cameras("small")[0], cameras("small")[1], "--detector", "magic"},
         "scenecast-run: the tracking stage failed: scenecast-track ended with exit status 2",
         ""},
        {"sound asked of a camera without any",
         {cameras("small")[0], cameras("small")[1], "--audio-from", "2"},
         "scenecast-run: --audio-from 2: the camera video \"" + cameras("small")[1] + "\" has no sound",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory user;
        const testsupport::ProgramRun run = runJob(user.path(), c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        const std::string firstErrorLine = [&] {
            std::istringstream lines(run.err);
            std::string line;
            while (std::getline(lines, line)) {
                if (line.rfind("scenecast-run: ", 0) == 0) return line;
            }
            return std::string();
        }();
        EXPECT_EQ(firstErrorLine.rfind(c.error, 0), 0u) << run.err;
        if (!c.logged.empty()) {
            EXPECT_NE(run.err.find("  | "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.logged), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.out.find("done in"), std::string::npos);
    }
}

}  // namespace

// A whole job crops the panorama's black borders unless the user's settings say otherwise or the crop
// would leave less than the pan window, and never changes the user's own file.
TEST_F(ScenecastRunTest, APanoramaSmallerThanTheOutputIsPannedAtTheLargestSizeItHoldsOrScaledUp) {
    struct Case {
        std::vector<std::string> options;
        cv::Size asked;
        bool scaledUp;
    };
    const Case cases[] = {{{}, {1280, 720}, false}, {{"--size", "480x270", "--upscale"}, {480, 270}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        TempDirectory user;
        std::vector<std::string> arguments = cameras("small");
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const testsupport::ProgramRun run = runJob(user.path(), arguments);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::string out = user.file("scenecast-out");
        cv::VideoCapture stitched(out + "/stitchedVideo.mpeg");
        const cv::Size panorama(static_cast<int>(stitched.get(cv::CAP_PROP_FRAME_WIDTH)),
                                static_cast<int>(stitched.get(cv::CAP_PROP_FRAME_HEIGHT)));
        ASSERT_TRUE(panorama.width < c.asked.width || panorama.height < c.asked.height) << panorama;
        const std::vector<cv::Mat> panned = testsupport::readAllFrames(out + "/outputVideo.avi");
        ASSERT_EQ(panned.size(), static_cast<size_t>(kFrames));
        const cv::Size size = panned[0].size();
        const std::string smaller = "the panorama is " + std::to_string(panorama.width) + "x" +
                                    std::to_string(panorama.height) + ", smaller than " +
                                    std::to_string(c.asked.width) + "x" + std::to_string(c.asked.height);
        if (c.scaledUp) {
            EXPECT_EQ(size, c.asked);
            EXPECT_NE(run.out.find(smaller + ": its view is scaled up to fill it"), std::string::npos)
                << run.out;
            continue;
        }
        // Even sides, the asked aspect, inside the panorama and as large as it allows.
        EXPECT_EQ(size.width % 2 + size.height % 2, 0) << size;
        EXPECT_NEAR(static_cast<double>(size.width) / size.height,
                    static_cast<double>(c.asked.width) / c.asked.height, 0.01);
        EXPECT_TRUE(size.width <= panorama.width && size.height <= panorama.height) << size;
        EXPECT_LE(std::min(panorama.width - size.width, panorama.height - size.height), 3) << size;
        EXPECT_NE(run.out.find(smaller + ": panning at " + std::to_string(size.width) + "x" +
                               std::to_string(size.height)),
                  std::string::npos)
            << run.out;
    }
}

TEST_F(ScenecastRunTest, CropsTheBordersUnlessTheUsersSettingsSayOtherwise) {
    struct Case {
        std::string name;
        std::string recording;
        std::string userSettings;  // empty: no settings file
        std::string placedSettings;
        bool cropped;
    };
    const Case cases[] = {
        {"defaults", "große Aufnahme", "", "CropBorders = 1\n", true},
        {"a file without the key", "große Aufnahme", "BlendType = feather",
         "BlendType = feather\nCropBorders = 1\n", true},
        {"a file that keeps the borders", "große Aufnahme", "  CropBorders = 0\n", "  CropBorders = 0\n",
         false},
        {"a crop smaller than the output", "small", "BlendType = feather",
         "BlendType = feather\nCropBorders = 1\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory user;
        std::vector<std::string> arguments = cameras(c.recording);
        if (!c.userSettings.empty()) {
            testsupport::writeTextFile(user.file("mine.ini"), c.userSettings);
            arguments.insert(arguments.end(), {"--stitching-settings", "mine.ini"});
        }
        const testsupport::ProgramRun run = runJob(user.path(), arguments);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // A failed job leaves its files in its own directory.
        const std::vector<std::string> failed = workDirectoriesBeside(user.file("scenecast-out"));
        const std::string out = failed.empty() ? user.file("scenecast-out") : failed[0];
        EXPECT_EQ(testsupport::readTextFile(out + "/stitching.ini"), c.placedSettings);
        if (!c.userSettings.empty()) {
            EXPECT_EQ(testsupport::readTextFile(user.file("mine.ini")), c.userSettings);
        }
        if (c.cropped) {
            EXPECT_NE(testsupport::readTextFile(out + "/stitch.log").find("CropBorders"), std::string::npos);
        }
    }
}
