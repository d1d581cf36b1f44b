// Recalibrating a rig that did not move changes nothing in the panorama; a camera that turned is followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>

#include "photo_windows.h"
#include "stitch_program.h"
#include "temp_directory.h"
#include "video_frames.h"

namespace {

using testsupport::TempDirectory;

constexpr double kFps = 5;  // RedoStitching = 1 then calibrates every fifth frame set
constexpr int kFrames = 15;
constexpr int kMovedFrom = 7;
constexpr int kMove = 24;  // columns the third camera pans by

// Each camera's clip: its window of the photograph with fresh sensor noise on every frame; with
// `moveThird`, the third window pans kMove columns to the left from frame kMovedFrom on.
std::vector<std::string> writeClips(const TempDirectory& directory, const PhotoWindowsOptions& options,
                                    const PhotoWindows& windows, bool moveThird) {
    std::vector<std::string> paths;
    cv::RNG noise(3);
    for (int camera = 0; camera < options.windows; ++camera) {
        const std::string path = directory.file("camera" + std::to_string(camera) + ".avi");
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kFps, options.window, true);
        for (int k = 0; k < kFrames; ++k) {
            const int shift = moveThird && camera == 2 && k >= kMovedFrom ? -kMove : 0;
            cv::Mat frame = windows
                                .photo(cv::Rect(camera * options.shift + shift, 0, options.window.width,
                                                options.window.height))
                                .clone();
            cv::Mat grain(frame.size(), CV_16SC3);
            noise.fill(grain, cv::RNG::NORMAL, 0, 1);
            frame.convertTo(frame, CV_16SC3);
            frame += grain;
            frame.convertTo(frame, CV_8UC3);
            writer << frame;
        }
        paths.push_back(path);
    }
    return paths;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Where the layout file puts the first column of each calibration's third camera.
std::vector<int> thirdCameraColumns(const std::string& json) {
    std::vector<int> columns;
    const std::string key = "{\"video\": 3, \"columns\": [";
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1))
        columns.push_back(std::stoi(json.substr(at + key.size())));
    return columns;
}

double meanChange(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    const cv::Scalar mean = cv::mean(difference);
    return (mean[0] + mean[1] + mean[2]) / 3;
}

class SteadyRecalibration : public ::testing::Test {
  protected:
    SteadyRecalibration() : windows(options) {}
    StitchRun stitch(const std::vector<std::string>& inputs) {
        std::ofstream(work.file("stitching.ini")) << "RedoStitching = 1\n";
        return runStitchProgram(work.path(), inputs);
    }
    PhotoWindowsOptions options;
    PhotoWindows windows;
    TempDirectory clips, work;
};

}  // namespace

TEST_F(SteadyRecalibration, AStaticRigShowsNoJumpWhereItIsRecalibrated) {
    const StitchRun run = stitch(writeClips(clips, options, windows, false));
    ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_EQ(occurrences(run.errors, "the running camera geometry still holds"), 2u) << run.errors;
    EXPECT_EQ(thirdCameraColumns(testsupport::readTextFile(work.file("stitchedVideo.layout.json"))).size(),
              1u);

    const std::vector<cv::Mat> frames = testsupport::readAllFrames(work.file("stitchedVideo.mpeg"));
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    std::vector<double> within;
    for (int k = 1; k < kFrames; ++k)
        if (k % 5 != 0) within.push_back(meanChange(frames[k - 1], frames[k]));
    // The typical change from one frame to the next (noise and coding; the encoder's key frames change more).
    std::nth_element(within.begin(), within.begin() + within.size() / 2, within.end());
    const double normal = within[within.size() / 2];
    for (int boundary : {5, 10})
        EXPECT_LE(meanChange(frames[boundary - 1], frames[boundary]), normal * 1.5)
            << "frame set " << boundary + 1 << " against normal change " << normal;
}

TEST_F(SteadyRecalibration, ACameraThatTurnedIsFollowedFromTheNextCalibration) {
    const StitchRun run = stitch(writeClips(clips, options, windows, true));
    ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_NE(run.errors.find("Recalibration at frame set 6: the running camera geometry still holds"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("Recalibration at frame set 11: matched points up to"), std::string::npos)
        << run.errors;
    const std::vector<int> columns =
        thirdCameraColumns(testsupport::readTextFile(work.file("stitchedVideo.layout.json")));
    ASSERT_EQ(columns.size(), 2u);
    // The window moved left over the photograph: in the panorama the camera's frame lies kMove columns
    // further left of its neighbours.
    EXPECT_NEAR(columns[0] - columns[1], kMove, 4);
}
