// The job's command line as the user gave it, with the cameras in the order of their views.
#include "run/camera_order_advice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Options keep their places while the slots held by cameras are refilled in the new order. With
// cameras b, a, c and order {1, 0, 2}, the first slot gets cameras[1], a.mp4, and the second gets
// cameras[0], b.mp4. An order that repeats an index, or whose length differs from the number of
// cameras, gives an empty string instead of a command.
TEST(CameraOrderAdvice, TheUsersCommandLineComesBackWithTheCamerasInTheOrderOfTheirViews) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::vector<std::string> cameras;
        std::vector<int> order;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"options after",
         {"b.mp4", "a.mp4", "c.mp4", "--out", "x"},
         {"b.mp4", "a.mp4", "c.mp4"},
         {1, 0, 2},
         "scenecast-run a.mp4 b.mp4 c.mp4 --out x"},
        {"options before and between, a name with a space",
         {"--size", "1920x1080", "my b.mp4", "--upscale", "a.mp4", "c.mp4"},
         {"my b.mp4", "a.mp4", "c.mp4"},
         {1, 2, 0},
         "scenecast-run --size 1920x1080 a.mp4 --upscale c.mp4 'my b.mp4'"},
        {"an order that is not one of every camera", {"b.mp4", "a.mp4"}, {"b.mp4", "a.mp4"}, {1, 1}, ""},
        {"an order for other cameras", {"b.mp4", "a.mp4"}, {"b.mp4", "a.mp4"}, {1, 0, 2}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reorderedCommand("scenecast-run", c.arguments, c.cameras, c.order), c.expected) << c.name;
    // The message counts videos from 1 and the result from 0, so #3, #1, #2 becomes {2, 0, 1}, the
    // form reorderedCommand takes.
    EXPECT_EQ(
        refusedOrderIn({"Camera layout (surf features): 797x291 panorama",
                        "The cameras are given out of order: their views run left to right as video #3, "
                        "#1, #2; in that order: scenecast-stitch c a b (or add --reorder)."}),
        (std::vector<int>{2, 0, 1}));
    EXPECT_TRUE(refusedOrderIn({"Cannot stitch videos together."}).empty());
}
