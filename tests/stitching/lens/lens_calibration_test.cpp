// A lens measured from synthetic photographs of a checkerboard through a known lens: the camera matrix and
// the distortion come back, and too few boards or photographs of different sizes are refused.
#include "stitching/lens/lens_calibration.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "lens_photos.h"
#include "temp_directory.h"

namespace {

using testsupport::TempDirectory;

const cv::Size kBoard(9, 6);
constexpr double kSquareMm = 20;

// How far the lens moves each point of a grid over the part of the picture the boards covered (the
// outermost eighth left out): where the point is straightened to, in the lens's own pixels, less where it is.
std::vector<cv::Point2f> bending(const cv::Matx33d& matrix, const cv::Mat& distortion, cv::Size size) {
    std::vector<cv::Point2f> pixels;
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 8; ++x) pixels.emplace_back(x * size.width / 8.0f, y * size.height / 8.0f);
    std::vector<cv::Point2f> straightened;
    cv::undistortPoints(pixels, straightened, cv::Mat(matrix), distortion, cv::noArray(), cv::Mat(matrix));
    for (size_t k = 0; k < pixels.size(); ++k) straightened[k] -= pixels[k];
    return straightened;
}

std::vector<std::string> writePhotos(const TempDirectory& directory,
                                     const std::vector<testsupport::BoardPose>& poses) {
    const testsupport::TestLens lens;
    std::vector<std::string> photos;
    for (size_t k = 0; k < poses.size(); ++k) {
        photos.push_back(directory.file("board" + std::to_string(k) + ".png"));
        cv::imwrite(photos.back(), testsupport::boardPhoto(lens, kBoard, kSquareMm, poses[k]));
    }
    return photos;
}

TEST(LensCalibration, RecoversTheCameraMatrixAndTheDistortionOfTheLensThePhotographsWereTakenWith) {
    TempDirectory directory;
    std::vector<std::string> photos = writePhotos(directory, testsupport::calibrationPoses());
    // A photograph without the board is left out and named.
    photos.push_back(directory.file("sky.png"));
    cv::imwrite(photos.back(), cv::Mat(360, 480, CV_8UC3, cv::Scalar(200, 160, 120)));

    const LensMeasurement measurement = measureLens(photos, {kBoard, kSquareMm});
    ASSERT_EQ(measurement.error, "");
    EXPECT_EQ(measurement.withoutBoard, std::vector<std::string>{photos.back()});
    const LensModel& lens = measurement.lens;
    const testsupport::TestLens truth;
    EXPECT_EQ(lens.imageSize, truth.size);
    EXPECT_EQ(lens.boards, 9);
    EXPECT_LT(lens.reprojectionError, 0.2);
    EXPECT_NEAR(lens.cameraMatrix(0, 0), truth.cameraMatrix(0, 0), 4);
    EXPECT_NEAR(lens.cameraMatrix(1, 1), truth.cameraMatrix(1, 1), 4);
    EXPECT_NEAR(lens.cameraMatrix(0, 2), truth.cameraMatrix(0, 2), 3);
    EXPECT_NEAR(lens.cameraMatrix(1, 2), truth.cameraMatrix(1, 2), 3);
    // The coefficients trade against each other and the centre against the poses; what counts is how far
    // the lens moves each pixel, up to 25 pixels here: within a pixel of it.
    const std::vector<cv::Point2f> measured = bending(lens.cameraMatrix, lens.distortion, truth.size);
    const std::vector<cv::Point2f> expected = bending(truth.cameraMatrix, truth.distortion, truth.size);
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_LT(cv::norm(measured[k] - expected[k]), 1.0) << "grid point " << k << ": " << expected[k];
}

TEST(LensCalibration, TooFewBoardsOrPhotographsOfDifferentSizesAreRefusedSayingWhy) {
    TempDirectory directory;
    const std::vector<testsupport::BoardPose> poses = testsupport::calibrationPoses();
    const std::vector<std::string> two = writePhotos(directory, {poses[0], poses[1]});
    LensMeasurement measurement = measureLens(two, {kBoard, kSquareMm});
    EXPECT_NE(measurement.error.find("2 of 2 photographs show a board of 9x6 inner corners; at least 3"),
              std::string::npos)
        << measurement.error;
    measurement =
        measureLens(writePhotos(directory, {poses[0], poses[1], poses[2]}), {cv::Size(8, 6), kSquareMm});
    EXPECT_NE(measurement.error.find("0 of 3 photographs"), std::string::npos) << measurement.error;

    std::vector<std::string> mixed = two;
    mixed.push_back(directory.file("small.png"));
    cv::imwrite(mixed.back(), cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(90)));
    measurement = measureLens(mixed, {kBoard, kSquareMm});
    EXPECT_NE(measurement.error.find(mixed.back() + " is 320x240, the photographs before it 480x360"),
              std::string::npos)
        << measurement.error;
    measurement = measureLens({directory.file("none.png")}, {kBoard, kSquareMm});
    EXPECT_NE(measurement.error.find("none.png cannot be read"), std::string::npos) << measurement.error;
}

}  // namespace
