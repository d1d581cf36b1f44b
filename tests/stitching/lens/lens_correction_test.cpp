// Straightening a camera's frames with its lens file: a distorted board's rows come out straight, through
// the decoders as the run uses them, and a lens file that cannot serve an input is refused naming it.
#include "stitching/lens/lens_correction.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "lens_photos.h"
#include "stitching/run/input_decoders.h"
#include "temp_directory.h"

namespace {

using testsupport::TempDirectory;

const cv::Size kBoard(9, 6);
constexpr double kSquareMm = 20;
// The board straight ahead, filling most of the picture, where the lens bends its rows most.
const testsupport::BoardPose kAhead{{0, 0, 0}, {0, 0, 210}};

LensModel trueLens() {
    const testsupport::TestLens lens;
    LensModel model;
    model.imageSize = lens.size;
    model.cameraMatrix = lens.cameraMatrix;
    model.distortion = lens.distortion.clone();
    return model;
}

TEST(LensCorrection, TheDecodersGiveFramesWhoseStraightLinesAreStraight) {
    TempDirectory directory;
    const cv::Mat photo = testsupport::boardPhoto(testsupport::TestLens(), kBoard, kSquareMm, kAhead);
    const double bentBefore = testsupport::rowBending(photo, kBoard);
    ASSERT_GT(bentBefore, 1.5) << "the lens bends the board's rows";

    // Through a lens file, as LensFiles names it, for the camera's video of that lens.
    std::string error;
    ASSERT_TRUE(writeLensFile(directory.file("lens.yml"), trueLens(), error)) << error;
    const auto corrections = lensCorrections({directory.file("lens.yml")}, {photo.size()}, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(corrections.size(), 1u);
    {
        cv::VideoWriter clip(directory.file("camera.avi"), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                             photo.size());
        for (int k = 0; k < 3; ++k) clip.write(photo);
    }
    std::ostringstream notes;
    InputDecoders decoders({directory.file("camera.avi")}, {3}, 25, 2, 3, notes, {}, corrections);
    for (int k = 0; k < 3; ++k) {
        FrameSet frames;
        ASSERT_TRUE(decoders.next(frames));
        ASSERT_EQ(frames.frames[0].size(), photo.size());
        EXPECT_LT(testsupport::rowBending(frames.frames[0], kBoard), 0.3) << "frame " << k;
    }

    // A video at half the photographs' size takes the same lens scaled.
    cv::Mat half;
    cv::resize(photo, half, photo.size() / 2, 0, 0, cv::INTER_AREA);
    const auto scaled = lensCorrections({directory.file("lens.yml")}, {half.size()}, error);
    ASSERT_EQ(scaled.size(), 1u) << error;
    cv::Mat straightened;
    scaled[0]->apply(half, straightened);
    EXPECT_LT(testsupport::rowBending(straightened, kBoard), 0.3);
}

TEST(LensCorrection, LensFilesThatCannotServeTheirInputsAreRefusedNamingTheFile) {
    TempDirectory directory;
    std::string error;
    ASSERT_TRUE(writeLensFile(directory.file("lens.yml"), trueLens(), error));
    testsupport::writeTextFile(directory.file("notes.yml"), "%YAML:1.0\n---\nshopping: [milk, bread]\n");
    testsupport::writeTextFile(directory.file("binary.yml"), std::string("\x01\x02\xff{{[", 7));
    const cv::Size frames(480, 360);
    struct Case {
        std::string name;
        std::vector<std::string> files;
        std::vector<cv::Size> sizes;
        std::string error;  // a part of it
    };
    const std::vector<Case> cases = {
        {"missing",
         {directory.file("none.yml")},
         {frames, frames},
         "lens file " + directory.file("none.yml") + ": no such file"},
        {"not a lens",
         {directory.file("notes.yml")},
         {frames},
         directory.file("notes.yml") + ": no picture size"},
        {"not YAML",
         {directory.file("binary.yml")},
         {frames},
         directory.file("binary.yml") + ": cannot be read"},
        {"a directory", {directory.path()}, {frames}, "not a file"},
        {"two for three videos",
         {directory.file("lens.yml"), directory.file("lens.yml")},
         {frames, frames, frames},
         "LensFiles names 2 lens files for 3 videos"},
        {"another aspect",
         {directory.file("lens.yml"), directory.file("lens.yml")},
         {frames, cv::Size(640, 360)},
         "lens file " + directory.file("lens.yml") +
             " was measured on 480x360 pictures, whose aspect is not that of "
             "640x360 frames (video #2)"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_TRUE(lensCorrections(c.files, c.sizes, error).empty()) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    // No files: nothing to correct, and nothing wrong.
    error.clear();
    EXPECT_TRUE(lensCorrections({}, {frames}, error).empty());
    EXPECT_EQ(error, "");
}

}  // namespace
