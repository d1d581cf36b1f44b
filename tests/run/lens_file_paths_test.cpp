// The whole job's copy of the stitching settings names lens files by absolute paths, so the stitcher finds
// them from its work directory; nothing else in the file changes.
#include "run/lens_file_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LensFilePaths, RelativeLensFilesBecomeAbsoluteAgainstTheSettingsFilesDirectory) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"LensFiles = left.yml, lenses/right.yml\n",
         "LensFiles = /home/me/rig/left.yml, /home/me/rig/lenses/right.yml\n"},
        {"LensFiles = /lenses/one.yml,../two.yml", "LensFiles = /lenses/one.yml, /home/me/two.yml"},
        {"GPU = 0\r\nLensFiles = a.yml\r\nCropBorders = 1\r\n",
         "GPU = 0\r\nLensFiles = /home/me/rig/a.yml\r\nCropBorders = 1\r\n"},
        {"# LensFiles = a.yml\nLensFilesX = a.yml\nLensFiles = \n",
         "# LensFiles = a.yml\nLensFilesX = a.yml\nLensFiles = \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withAbsoluteLensFiles(c.text, "/home/me/rig"), c.expected) << c.text;
}

}  // namespace
