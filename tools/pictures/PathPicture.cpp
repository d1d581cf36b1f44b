/*
 * Plots the window's place and the tracker's results over time in one picture. pathGeometry fixes
 * the plot rectangle first, and pathPicture turns frames and panorama columns into pixels through
 * that geometry alone, so a caller holding the same geometry can work out where a frame or column
 * lies. Window bands are painted first, tracker marks over them, then the border, axes and legend.
 * Windows are indexed by panorama frame, while tracker lines are shifted by one to match.
 */
#include "PathPicture.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <string>

// A const at namespace scope is private to its file by default; the extern declarations in the
// header are what let other files link to these three.
const cv::Scalar kTrackedColour(30, 30, 220);
const cv::Scalar kWindowColour(235, 200, 150);
const cv::Scalar kNoMovementColour(110, 110, 110);

namespace {
const cv::Scalar kBackground(255, 255, 255);
const cv::Scalar kInk(40, 40, 40);
const int kMargin = 60;
const int kLegendHeight = 40;
const int kStripGap = 6;
const int kStripHeight = 14;
const int kPlotHeight = 540;
const int kMinPlotWidth = 600;
const int kMaxPlotWidth = 1800;
const int kAxisTicks = 10;

void text(cv::Mat& picture, const std::string& words, cv::Point at, cv::Scalar colour = kInk) {
    cv::putText(picture, words, at, cv::FONT_HERSHEY_SIMPLEX, 0.45, colour, 1, cv::LINE_AA);
}
}  // namespace

// The added half moves from a frame's left edge to its centre: with 150 frames on a 600 pixel plot
// at x 60, frame 0 lands on 62 and frame 149 on 658. The max avoids dividing by zero for an empty
// video.
int PathGeometry::frameX(double f) const {
    return plot.x + static_cast<int>((f + 0.5) * plot.width / std::max(frames, 1));
}

// Column panoramaWidth itself is allowed and gives the row just past the plot, so a band's end can
// be converted like its start.
int PathGeometry::columnY(double c) const {
    return plot.y + static_cast<int>(c * plot.height / std::max(panoramaWidth, 1));
}

cv::Range PathGeometry::noMovementStrip() const {
    const int top = plot.y + plot.height + kStripGap;
    return {top, top + kStripHeight};
}

PathGeometry pathGeometry(int frames, int panoramaWidth) {
    PathGeometry geometry;
    geometry.frames = frames;
    geometry.panoramaWidth = panoramaWidth;
    // Two pixels per frame within the limits: 150 frames get 600 pixels, 500 get 1000, and 3000
    // get 1800, where neighbouring frames share picture columns.
    const int width = std::clamp(frames * 2, kMinPlotWidth, kMaxPlotWidth);
    geometry.plot = cv::Rect(kMargin, kLegendHeight, width, kPlotHeight);
    return geometry;
}

cv::Mat pathPicture(const PathGeometry& g, const std::vector<outputs::TrackerLine>& tracker,
                    const std::vector<WindowPlace>& windows) {
    const int height = g.noMovementStrip().end + kMargin;
    cv::Mat picture(height, g.plot.x + g.plot.width + kMargin / 2, CV_8UC3, kBackground);
    const double frameWidth = static_cast<double>(g.plot.width) / std::max(g.frames, 1);

    for (int f = 0; f < static_cast<int>(windows.size()) && f < g.frames; ++f) {
        if (!windows[f].found) continue;
        const int left = g.plot.x + static_cast<int>(f * frameWidth);
        // Both edges are cut from the same products, so the bands of successive frames meet
        // without gaps; a frame narrower than a pixel still gets one.
        const int right = std::max(left + 1, g.plot.x + static_cast<int>((f + 1) * frameWidth));
        const cv::Rect band(left, g.columnY(windows[f].window.x), right - left,
                            std::max(1, g.columnY(windows[f].window.x + windows[f].window.width) -
                                            g.columnY(windows[f].window.x)));
        cv::rectangle(picture, band & g.plot, kWindowColour, cv::FILLED);
    }
    const cv::Range strip = g.noMovementStrip();
    for (const outputs::TrackerLine& line : tracker) {
        const int frame = line.line + 1;
        if (frame < 0 || frame >= g.frames) continue;
        const int x = g.frameX(frame);
        if (line.detected) {
            cv::circle(picture, {x, g.columnY(line.x)}, 3, kTrackedColour, cv::FILLED, cv::LINE_AA);
        } else {
            // Leaves a gap between ticks where there is room: at 4 pixels per frame the half width
            // is 1 and the tick 3 wide, and at 2 pixels or less it is a single column.
            const int halfWidth = std::max(0, static_cast<int>(frameWidth / 2) - 1);
            cv::rectangle(picture, cv::Point(x - halfWidth, strip.start),
                          cv::Point(x + halfWidth, strip.end - 1), kNoMovementColour, cv::FILLED);
        }
    }

    cv::rectangle(picture, g.plot, kInk, 1);
    for (int k = 0; k <= kAxisTicks; ++k) {
        // Multiplying before dividing puts the last tick exactly on the last frame: of 150 frames,
        // tick 3 is frame 44 and tick 10 is frame 149.
        const int frame = (g.frames - 1) * k / kAxisTicks;
        const int x = g.frameX(frame);
        cv::line(picture, {x, strip.end}, {x, strip.end + 4}, kInk);
        text(picture, std::to_string(frame), {x - 10, strip.end + 20});
        const int column = g.panoramaWidth * k / kAxisTicks;
        const int y = g.columnY(column);
        cv::line(picture, {g.plot.x - 4, y}, {g.plot.x, y}, kInk);
        text(picture, std::to_string(column), {4, y + 4});
    }
    text(picture, "frame", {g.plot.x + g.plot.width / 2, strip.end + 40});
    text(picture, "panorama x", {4, g.plot.y - 8});
    text(picture, "tracked x", {g.plot.x + 120, 24}, kTrackedColour);
    text(picture, "window band", {g.plot.x + 220, 24}, cv::Scalar(200, 140, 60));
    text(picture, "no movement found (strip below)", {g.plot.x + 340, 24}, kNoMovementColour);
    return picture;
}
