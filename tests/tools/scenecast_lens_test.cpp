// scenecast-lens as a user runs it: a lens file the stitcher reads from photographs of a board, and a clear
// refusal when too few show it.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "lens_photos.h"
#include "program_run.h"
#include "stitching/lens/lens_model.h"
#include "temp_directory.h"

namespace {

const std::string kLensProgram = SCENECAST_LENS_PROGRAM;

TEST(ScenecastLens, WritesALensFileTheStitcherReadsOrSaysWhyNot) {
    testsupport::TempDirectory user;
    const std::vector<testsupport::BoardPose> poses = testsupport::calibrationPoses();
    std::vector<std::string> photos;
    for (int k = 0; k < 4; ++k) {
        photos.push_back("photo " + std::to_string(k) + ".png");
        cv::imwrite(user.file(photos.back()), testsupport::boardPhoto({}, {9, 6}, 20, poses[k]));
    }

    std::vector<std::string> arguments = {kLensProgram, photos[0], photos[1],     photos[2],
                                          photos[3],    "--board", "9x6",         "--square",
                                          "20",         "--out",   "camera 1.yml"};
    const testsupport::ProgramRun run = testsupport::runProgram(user.path(), arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Lens of 480x360 pictures from 4 of 4 photographs: reprojection error 0.", 0), 0u)
        << run.out;
    std::string error;
    const std::optional<LensModel> lens = readLensFile(user.file("camera 1.yml"), error);
    ASSERT_TRUE(lens) << error;
    EXPECT_EQ(lens->imageSize, cv::Size(480, 360));
    EXPECT_EQ(lens->boards, 4);

    // Two photographs, or a board counted by its squares instead of its inner corners: nothing is written.
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{kLensProgram, photos[0], photos[1], "--out", "refused.yml"},
          std::vector<std::string>{kLensProgram, photos[0], photos[1], photos[2], "--board", "10x7", "--out",
                                   "refused.yml"}}) {
        const testsupport::ProgramRun failed = testsupport::runProgram(user.path(), refused);
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_NE(failed.err.find("photographs show a board of"), std::string::npos) << failed.err;
        EXPECT_FALSE(std::filesystem::exists(user.file("refused.yml")));
    }
}

}  // namespace
