#pragma once

#include <exception>
#include <opencv2/core.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

// One line of a tracker file: "N X Y" for frame N with the followed position at (X, Y), "N - -" for a frame
// without one. The tracker writes these lines and the job's summary and pictures read them back.
struct TrackerLine {
    int line = 0;
    bool detected = false;
    int x = 0;
    int y = 0;
};

// Writes one line and flushes it, so that a stage that stops early leaves every frame it tracked.
inline void writeTrackerLine(std::ostream& out, int frame, const std::optional<cv::Point>& position) {
    if (position) {
        out << frame << ' ' << position->x << ' ' << position->y << std::endl;
    } else {
        out << frame << " - -" << std::endl;
    }
}

// The line in either form; nothing for a line in neither.
inline std::optional<TrackerLine> parseTrackerLine(const std::string& text) {
    std::istringstream fields(text);
    TrackerLine line;
    std::string x;
    std::string y;
    if (!(fields >> line.line >> x >> y)) return std::nullopt;
    if (x == "-" && y == "-") return line;
    try {
        line.x = std::stoi(x);
        line.y = std::stoi(y);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    line.detected = true;
    return line;
}
