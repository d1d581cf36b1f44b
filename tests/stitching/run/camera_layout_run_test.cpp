// What a run says about where its cameras landed, and that it writes no panorama from a layout that cannot
// be.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/videoio.hpp>
#include <sstream>

#include "photo_windows.h"
#include "stitch_program.h"
#include "temp_directory.h"

namespace {

using testsupport::TempDirectory;

constexpr double kFps = 30000.0 / 1001;
constexpr int kFrames = 6;

std::string writeClip(const TempDirectory& directory, const std::string& name, const cv::Mat& view) {
    const std::string path = directory.file(name);
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kFps, view.size(), true);
    for (int k = 0; k < kFrames; ++k) writer << view;
    return path;
}

}  // namespace

TEST(StitchRunLayout, ReportsWhereEachCameraLandedAndRefusesCamerasOnTopOfEachOther) {
    const TempDirectory clips;
    const PhotoWindows windows((PhotoWindowsOptions()));
    std::vector<std::string> paths;
    for (size_t i = 0; i < windows.views.size(); ++i)
        paths.push_back(writeClip(clips, "window" + std::to_string(i) + ".avi", windows.views[i]));

    {
        const TempDirectory work;
        const StitchRun run = runStitchProgram(work.path(), paths);
        ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
        EXPECT_NE(run.errors.find("Camera layout (surf features): 15"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("video #2 columns 45"), std::string::npos) << run.errors;
        const std::string json = testsupport::readTextFile(work.file("stitchedVideo.layout.json"));
        EXPECT_NE(json.find("{\"calibrations\": [\n  {\"firstFrameSet\": 0, \"panorama\": {\"width\": 15"),
                  std::string::npos)
            << json;
        EXPECT_NE(json.find("{\"video\": 3, \"columns\": [9"), std::string::npos) << json;
    }
    {
        // Two cameras with the same view (not the same file, which is refused before any work): two views of
        // one thing are no rig, whichever finder looks.
        const TempDirectory work;
        const std::string again =
            writeClip(clips, "window0-again.avi", windows.views[0] + cv::Scalar::all(1));
        const StitchRun run = runStitchProgram(work.path(), {paths[0], again, paths[1]});
        EXPECT_NE(run.exitStatus, 0);
        EXPECT_NE(run.output.find("Cannot stitch videos together.\n"), std::string::npos) << run.output;
        EXPECT_NE(run.errors.find("No calibration gave a plausible camera layout: video #2 lies on video #1"),
                  std::string::npos)
            << run.errors;
        EXPECT_EQ(run.output.find("Output frame resolution"), std::string::npos) << run.output;
    }
}
