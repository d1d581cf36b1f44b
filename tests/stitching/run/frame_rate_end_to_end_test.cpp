// A recording's frame rate and length survive stitching and panning: cameras at 29.97 fps (30000/1001,
// as most cameras record) give a panorama of at least 2400x660 that reads back at 29.97 fps with the
// cameras' duration, and the panned video lasts as long again; 25 fps as before. FFmpeg's log stays on so
// that any complaint of the muxer shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "media_tools.h"
#include "program_run.h"
#include "sample_writer.h"
#include "temp_directory.h"
#include "video_frames.h"

namespace {

using testsupport::runProgram;
using testsupport::TempDirectory;

const std::vector<std::string> kLoudLibraries = {"OPENCV_FFMPEG_LOGLEVEL=24"};  // AV_LOG_WARNING

// A video's rate and duration as ffprobe reads its stream header and timestamps.
struct Probe {
    std::string rate;
    double duration = 0;
};
Probe probe(const std::string& path) {
    Probe result;
    const testsupport::ProgramRun run =
        testsupport::runTool("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                         "stream=r_frame_rate,duration", "-of", "default=nw=1", path});
    for (const std::string& text : testsupport::outputLines(run)) {
        if (text.rfind("r_frame_rate=", 0) == 0) result.rate = text.substr(13);
        if (text.rfind("duration=", 0) == 0) result.duration = std::atof(text.c_str() + 9);
    }
    return result;
}

struct Case {
    std::string rate;  // as ffmpeg writes it
    double fps;
    int cameraWidth, cameraHeight, sceneWidth, sceneHeight;
    int frames;
    cv::Size smallestPanorama;
};

void expectRateAndDurationKept(const Case& c) {
    TempDirectory work;
    sample::SceneOptions options;
    options.frames = c.frames;
    options.cameraWidth = c.cameraWidth;
    options.cameraHeight = c.cameraHeight;
    options.width = c.sceneWidth;
    options.height = c.sceneHeight;
    ASSERT_TRUE(sample::writeSample(options, work.file("sample"), false));
    // The sample writer keeps two decimals of a rate; ffmpeg re-times the cameras to the exact one.
    std::vector<std::string> cameras;
    for (int camera = 0; camera < 3; ++camera) {
        cameras.push_back(work.file("camera" + std::to_string(camera) + ".avi"));
        const testsupport::ProgramRun retimed = testsupport::runTool(
            "ffmpeg",
            {"-v", "error", "-i", work.file("sample/" + sample::cameraFileName(camera)), "-vf",
             "setpts=N/(" + c.rate + ")/TB", "-r", c.rate, "-c:v", "mjpeg", "-q:v", "2", cameras.back()});
        ASSERT_EQ(retimed.exitCode, 0) << retimed.err;
    }
    const Probe input = probe(cameras[0]);
    ASSERT_EQ(input.rate, c.rate);

    std::vector<std::string> stitch = {SCENECAST_STITCH_PROGRAM};
    stitch.insert(stitch.end(), cameras.begin(), cameras.end());
    const testsupport::ProgramRun stitched = runProgram(work.path(), stitch, kLoudLibraries);
    ASSERT_EQ(stitched.exitCode, 0) << stitched.out << stitched.err;
    for (const char* complaint : {"buffer underflow", "packet too large", "[mpeg"})
        EXPECT_EQ(stitched.err.find(complaint), std::string::npos) << stitched.err;

    const std::string panorama = work.file("stitchedVideo.mpeg");
    cv::VideoCapture video(panorama);
    EXPECT_NEAR(video.get(cv::CAP_PROP_FPS), c.fps, 1e-3);
    EXPECT_GE(video.get(cv::CAP_PROP_FRAME_WIDTH), c.smallestPanorama.width);
    EXPECT_GE(video.get(cv::CAP_PROP_FRAME_HEIGHT), c.smallestPanorama.height);
    EXPECT_EQ(testsupport::readAllFrames(panorama).size(), static_cast<size_t>(c.frames));
    const Probe stitchedProbe = probe(panorama);
    EXPECT_EQ(stitchedProbe.rate, c.rate);
    EXPECT_NEAR(stitchedProbe.duration, input.duration, 1e-3);

    testsupport::writeTextFile(work.file("tracking_output.txt"), "");
    const testsupport::ProgramRun panned = runProgram(
        work.path(),
        {SCENECAST_PAN_PROGRAM, panorama, work.file("outputVideo.avi"), work.file("tracking_output.txt")});
    ASSERT_EQ(panned.exitCode, 0) << panned.out << panned.err;
    EXPECT_NEAR(probe(work.file("outputVideo.avi")).duration, input.duration, 1e-3);
}

TEST(FrameRateEndToEnd, At29_97FpsAWidePanoramaAndItsPannedVideoLastAsLongAsTheRecording) {
    expectRateAndDurationKept({"30000/1001", 30000.0 / 1001, 1000, 560, 2400, 672, 24, {2400, 660}});
}

// Phones record 29.97 fps on a 90 kHz clock with a few frames late: the files' average rate becomes
// 73500/2453, which no MPEG-4 stream can state. The panorama takes the rate the frames are timed at.
TEST(FrameRateEndToEnd, CamerasWhoseTimestampsAverageAnOddRateGiveAPanoramaAtTheirNominalRate) {
    TempDirectory work;
    sample::SceneOptions options;
    options.frames = 49;
    options.fps = 30000.0 / 1001;
    options.cameraWidth = 192;
    options.cameraHeight = 144;
    options.width = 400;
    options.height = 216;
    ASSERT_TRUE(sample::writeSample(options, work.file("sample"), false));
    std::vector<std::string> stitch = {SCENECAST_STITCH_PROGRAM};
    for (int camera = 0; camera < 3; ++camera) {
        stitch.push_back(work.file("phone" + std::to_string(camera) + ".mp4"));
        const testsupport::ProgramRun retimed = testsupport::runTool(
            "ffmpeg", {"-v", "error", "-i", work.file("sample/" + sample::cameraFileName(camera)), "-vf",
                       "settb=1/90000,setpts=N*3003+gte(N\\,20)*33", "-fps_mode", "passthrough",
                       "-enc_time_base:v", "1/90000", "-video_track_timescale", "90000", "-c:v", "libx264",
                       "-pix_fmt", "yuv420p", stitch.back()});
        ASSERT_EQ(retimed.exitCode, 0) << retimed.err;
    }
    const testsupport::ProgramRun average = testsupport::runTool(
        "ffprobe",
        {"-v", "error", "-show_entries", "stream=avg_frame_rate", "-of", "default=nw=1:nk=1", stitch.back()});
    ASSERT_EQ(testsupport::outputLines(average), std::vector<std::string>{"73500/2453"});

    const testsupport::ProgramRun stitched = runProgram(work.path(), stitch);
    ASSERT_EQ(stitched.exitCode, 0) << stitched.out << stitched.err;
    EXPECT_NE(stitched.out.find("\nFPS: 29.97\n"), std::string::npos) << stitched.out;
    EXPECT_EQ(probe(work.file("stitchedVideo.mpeg")).rate, "30000/1001");
    EXPECT_EQ(testsupport::readAllFrames(work.file("stitchedVideo.mpeg")).size(), 49u);
}

TEST(FrameRateEndToEnd, At25FpsThePanoramaAndItsPannedVideoLastAsLongAsTheRecording) {
    expectRateAndDurationKept({"25/1", 25, 400, 620, 960, 744, 25, {800, 600}});
}

}  // namespace
