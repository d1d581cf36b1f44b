// The order of the cameras' views, told from where a calibration that links every matching pair put them:
// inputs out of order are found only when the linked cameras make one clear chain, a camera that matches
// nothing keeps its place, and the line that names the order reads back as that order.
#include "stitching/camera_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stitching/camera_order_line.h"

namespace {

// Cameras of 640x360 pixels whose frames start at the given columns.
PanoramaLayout layoutAt(const std::vector<int>& columns) {
    PanoramaLayout layout;
    int widest = 0;
    for (int x : columns) {
        CameraFootprint camera;
        camera.bounds = cv::Rect(x, 0, 640, 360);
        camera.frame = cv::Size(640, 360);
        const float l = static_cast<float>(x), r = static_cast<float>(x + 639);
        camera.outline = {{l, 0}, {r, 0}, {r, 359}, {l, 359}};
        layout.cameras.push_back(camera);
        widest = std::max(widest, x + 640);
    }
    layout.panorama = cv::Size(widest, 360);
    return layout;
}

// Links between the given pairs of cameras, grouped as cameraLinks groups them.
CameraLinks linksOf(size_t cameras, const std::vector<std::pair<int, int>>& pairs) {
    std::vector<cv::detail::MatchesInfo> matches(cameras * cameras);
    for (const auto& [a, b] : pairs)
        for (size_t index : {a * cameras + b, b * cameras + a}) {
            matches[index].H = cv::Mat::eye(3, 3, CV_64F);
            matches[index].confidence = 2;
        }
    return cameraLinks(matches, cameras, 1);
}

}  // namespace

TEST(CameraOrder, InputsOutOfOrderAreFoundOnlyWhereTheMatchesMakeOneClearChain) {
    struct Case {
        std::string name;
        std::vector<int> columns;  // per input
        std::vector<std::pair<int, int>> linked;
        std::vector<int> expected;  // empty: nothing to say
    };
    const std::vector<Case> cases = {
        {"left to right", {0, 450, 900}, {{0, 1}, {1, 2}}, {}},
        {"right to left", {900, 450, 0}, {{0, 1}, {1, 2}}, {}},
        {"middle, left, right", {450, 0, 900}, {{0, 1}, {0, 2}}, {1, 0, 2}},
        {"left, right, middle", {0, 900, 450}, {{0, 2}, {1, 2}}, {0, 2, 1}},
        {"the outer cameras overlapping too", {450, 0, 800}, {{0, 1}, {0, 2}, {1, 2}}, {1, 0, 2}},
        {"four, two swapped", {0, 1350, 450, 900}, {{0, 2}, {2, 3}, {3, 1}}, {0, 2, 3, 1}},
        // The camera over clear sky stays third; the linked ones take the other places in their order.
        {"one camera links none", {450, 0, 1500, 900}, {{0, 1}, {0, 3}}, {1, 0, 2, 3}},
        {"neighbours in view order that do not match", {450, 0, 900}, {{0, 1}}, {}},
        {"two groups", {450, 0, 1350, 900}, {{0, 1}, {2, 3}}, {}},
        {"two cameras", {450, 0}, {{0, 1}}, {}},
        {"two cameras on one spot", {0, 20, 900}, {{0, 1}, {1, 2}, {0, 2}}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<int> order = viewOrder(layoutAt(c.columns), linksOf(c.columns.size(), c.linked),
                                                 cv::detail::WAVE_CORRECT_HORIZ);
        EXPECT_EQ(order, c.expected) << c.name;
    }
}

TEST(CameraOrder, TheLineNamingTheOrderReadsBackAsThatOrder) {
    const std::string line = outOfOrderLine({1, 0, 2}, "left to right", "scenecast-stitch b.mp4 a.mp4 c.mp4");
    EXPECT_EQ(
        line,
        "The cameras are given out of order: their views run left to right as video #2, #1, #3; in that "
        "order: scenecast-stitch b.mp4 a.mp4 c.mp4 (or add --reorder).");
    EXPECT_EQ(orderNamedIn(line), (std::vector<int>{1, 0, 2}));
    EXPECT_TRUE(orderNamedIn("Camera layout (surf features): video #1 columns 0-337").empty());
}
