#pragma once
// The line that names the inputs of a stitch in the order of their views, and the order read back from it,
// so that a program running the stitcher can say the same in its own command line.
#include <cstdlib>
#include <string>
#include <vector>

constexpr const char* kOutOfOrderStart = "The cameras are given out of order: their views run ";

// "The cameras are given out of order: their views run left to right as video #2, #1, #3; in that order:
// COMMAND (or add --reorder)." Positions count from 1 in the line, from 0 in `order`.
inline std::string outOfOrderLine(const std::vector<int>& order, const std::string& direction,
                                  const std::string& command) {
    std::string line = std::string(kOutOfOrderStart) + direction + " as video #";
    for (size_t k = 0; k < order.size(); ++k) line += (k == 0 ? "" : ", #") + std::to_string(order[k] + 1);
    return line + "; in that order: " + command + " (or add --reorder).";
}

// The order (from 0) that such a line names; empty for any other line.
inline std::vector<int> orderNamedIn(const std::string& line) {
    std::vector<int> order;
    if (line.rfind(kOutOfOrderStart, 0) != 0) return order;
    const size_t as = line.find(" as video #");
    const size_t end = line.find(';', as);
    if (as == std::string::npos || end == std::string::npos) return order;
    for (size_t at = line.find('#', as); at != std::string::npos && at < end; at = line.find('#', at + 1))
        order.push_back(std::atoi(line.c_str() + at + 1) - 1);
    return order;
}
