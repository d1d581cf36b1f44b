/*
 * Finds the camera order named in the stitcher's error lines and rebuilds the user's command with
 * it. Both functions answer with an empty result when there is nothing usable to offer.
 */
#include "camera_order_advice.h"

#include <algorithm>

#include "common/shell_words.h"
#include "stitching/camera_order_line.h"

std::string reorderedCommand(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& cameras, const std::vector<int>& order) {
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Sorted, a valid order reads 0, 1, 2 and so on; {0, 2, 2} fails at k = 1. This also keeps the
    // index into cameras in range.
    for (size_t k = 0; k < sorted.size(); ++k)
        if (sorted[k] != static_cast<int>(k)) return {};
    if (order.size() != cameras.size()) return {};
    std::string command = program;
    size_t next = 0;
    for (const std::string& argument : arguments) {
        // Cameras are matched one after the other: with a, b, c and order {2, 0, 1} the command
        // names c, a, b, and the other arguments keep their places.
        const bool camera = next < cameras.size() && argument == cameras[next];
        command += " " + shellQuoted(camera ? cameras[order[next]] : argument);
        if (camera) ++next;
    }
    return next == cameras.size() ? command : std::string();
}

std::vector<int> refusedOrderIn(const std::vector<std::string>& stitchErrors) {
    for (const std::string& line : stitchErrors) {
        std::vector<int> order = orderNamedIn(line);
        if (!order.empty()) return order;
    }
    return {};
}
