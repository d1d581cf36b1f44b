#include "stitching/stitching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The stage entry keeps its own usage texts for callers that hand it too few videos.
TEST(StitchEntry, TooFewVideosPrintTheUsageAndFail) {
    const std::string usage = "Usage: \n.exe <video #1> ... <video #n>\n";
    struct Case {
        std::vector<std::string> argv;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {{"stitch"}, usage},
        {{"stitch", "only.avi"}, "Need more than one video to stitch!\n" + usage},
    };
    for (Case c : cases) {
        std::vector<char*> argv;
        for (std::string& argument : c.argv) argv.push_back(argument.data());
        testing::internal::CaptureStdout();
        const int result = stitch(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(result, -1);
    }
}

}  // namespace
