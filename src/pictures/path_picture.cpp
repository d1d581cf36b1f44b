/*
 * Draws the tracked position and the panning window over time as two plots that share one frame
 * axis, panorama x above and panorama y below. pathGeometry fixes the layout first, and the
 * PathGeometry methods then map frames and panorama coordinates to pixels, so bands, dots and
 * ticks agree on where a value lies. pathPicture sizes the canvas from that geometry and the
 * legend's width, then paints in layers: window bands, tracker marks, axes and legend. Frames
 * without a detection are marked in a strip under the lower plot.
 */
#include "path_picture.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <string>

namespace pictures {

// Colours are in OpenCV's blue, green, red order, so this one is red and the window's is light
// blue. They must stay above kLegend, which copies them during initialisation in order of
// definition.
const cv::Scalar kTrackedColour(30, 30, 220);
const cv::Scalar kWindowColour(235, 200, 150);
const cv::Scalar kNoMovementColour(110, 110, 110);

namespace {
const cv::Scalar kBackground(255, 255, 255);
const cv::Scalar kInk(40, 40, 40);
// A darker blue than the band itself, whose pale tone would be faint as thin letters on white.
const cv::Scalar kWindowLabel(200, 140, 60);
const int kMargin = 60;
const int kLegendHeight = 56;
const int kLegendRow = 18;
// The x plot's title has its baseline at 56 - 20 = 36, below the legend's at 18; the y plot's
// title falls in the 40 pixel gap between the plots.
const int kTitleAbovePlot = 20;
const int kLegendSpacing = 24;
const int kPlotGap = 40;
const int kStripGap = 6;
const int kStripHeight = 14;
// The x plot's height; the y plot takes the same scale, but no less than kMinYPlotHeight.
const int kXPlotHeight = 480;
const int kMinYPlotHeight = 120;
const int kMinPlotWidth = 600;
const int kMaxPlotWidth = 1800;
const int kAxisTicks = 10;
const int kYAxisTicks = 4;

const int kFont = cv::FONT_HERSHEY_SIMPLEX;
const double kFontScale = 0.45;

void text(cv::Mat& picture, const std::string& words, cv::Point at, cv::Scalar colour = kInk) {
    cv::putText(picture, words, at, kFont, kFontScale, colour, 1, cv::LINE_AA);
}

struct LegendEntry {
    const char* words;
    cv::Scalar colour;
};
const LegendEntry kLegend[] = {{"tracked position", kTrackedColour},
                               {"window band (its thickness: the zoom)", kWindowLabel},
                               {"no movement found (strip below)", kNoMovementColour}};

int textWidth(const char* words) {
    int baseline = 0;
    // Font, scale and thickness must match those in text(), or the legend's entries would overlap
    // or drift apart.
    return cv::getTextSize(words, kFont, kFontScale, 1, &baseline).width;
}

// The legend's entries side by side from the plots' left edge; returns where it ends.
int drawLegend(cv::Mat* picture, int left) {
    int x = left;
    for (const LegendEntry& entry : kLegend) {
        // With a null picture the entries are just measured, which lets pathPicture learn the
        // width before the canvas exists.
        if (picture != nullptr) text(*picture, entry.words, {x, kLegendRow}, entry.colour);
        x += textWidth(entry.words) + kLegendSpacing;
    }
    return x;
}

// The picture columns frame f covers.
cv::Range frameColumns(const PathGeometry& g, int f) {
    const double frameWidth = static_cast<double>(g.xPlot.width) / std::max(g.frames, 1);
    const int left = g.xPlot.x + static_cast<int>(f * frameWidth);
    // A frame ends where the next one starts, so the bands leave no gaps: with 300 frames on 600
    // pixels, frame 10 covers columns 80 and 81. With more frames than pixels each still gets one
    // column, shared with its neighbours, and the later frame paints over the earlier.
    return {left, std::max(left + 1, g.xPlot.x + static_cast<int>((f + 1) * frameWidth))};
}

void drawBands(cv::Mat& picture, const PathGeometry& g, const std::vector<cv::Rect>& windows) {
    for (int f = 0; f < static_cast<int>(windows.size()) && f < g.frames; ++f) {
        const cv::Rect& window = windows[f];
        if (window.empty()) continue;
        const cv::Range columns = frameColumns(g, f);
        // x grows upwards: the band runs from the window's right edge (top) to its left edge (bottom).
        const int xTop = g.xRow(window.x + window.width);
        // On a panorama 4800 wide, a window at x 1000 and 1920 wide runs from row 244 down to row
        // 436, 192 rows. The minimum of 1 keeps a very thin window visible.
        const cv::Rect xBand(columns.start, xTop, columns.size(), std::max(1, g.xRow(window.x) - xTop));
        const int yTop = g.yRow(window.y);
        const cv::Rect yBand(columns.start, yTop, columns.size(),
                             std::max(1, g.yRow(window.y + window.height) - yTop));
        // Clipped to the plot, so a window reaching past the panorama does not paint over labels
        // or the other plot.
        cv::rectangle(picture, xBand & g.xPlot, kWindowColour, cv::FILLED);
        cv::rectangle(picture, yBand & g.yPlot, kWindowColour, cv::FILLED);
    }
}

void drawTracker(cv::Mat& picture, const PathGeometry& g, const std::vector<outputs::TrackerLine>& tracker) {
    const cv::Range strip = g.noMovementStrip();
    for (const outputs::TrackerLine& line : tracker) {
        // Tracker line n is drawn on frame n + 1, so the line numbered frames - 1 falls outside
        // the plot and is skipped.
        const int frame = line.line + 1;
        if (frame < 0 || frame >= g.frames) continue;
        const int x = g.frameX(frame);
        if (line.detected) {
            cv::circle(picture, {x, g.xRow(line.x)}, 3, kTrackedColour, cv::FILLED, cv::LINE_AA);
            cv::circle(picture, {x, g.yRow(line.y)}, 3, kTrackedColour, cv::FILLED, cv::LINE_AA);
        } else {
            const cv::Range columns = frameColumns(g, frame);
            // cv::rectangle includes both corners while the ranges exclude their ends, hence the -
            // 1.
            cv::rectangle(picture, cv::Point(columns.start, strip.start),
                          cv::Point(columns.end - 1, strip.end - 1), kNoMovementColour, cv::FILLED);
        }
    }
}

void drawAxes(cv::Mat& picture, const PathGeometry& g) {
    const cv::Range strip = g.noMovementStrip();
    cv::rectangle(picture, g.xPlot, kInk, 1);
    cv::rectangle(picture, g.yPlot, kInk, 1);
    for (int k = 0; k <= kAxisTicks; ++k) {
        // Eleven ticks from the first frame to the last: 301 frames give 0, 30, 60 and so on to
        // 300. In a very short video neighbouring ticks can name the same frame and are then drawn
        // on the same spot.
        const int frame = (g.frames - 1) * k / kAxisTicks;
        const int x = g.frameX(frame);
        cv::line(picture, {x, strip.end}, {x, strip.end + 4}, kInk);
        text(picture, std::to_string(frame), {x - 10, strip.end + 20});
        const int column = g.panorama.width * k / kAxisTicks;
        const int row = g.xRow(column);
        cv::line(picture, {g.xPlot.x - 4, row}, {g.xPlot.x, row}, kInk);
        text(picture, std::to_string(column), {4, row + 4});
    }
    for (int k = 0; k <= kYAxisTicks; ++k) {
        const int panoramaRow = g.panorama.height * k / kYAxisTicks;
        const int row = g.yRow(panoramaRow);
        cv::line(picture, {g.yPlot.x - 4, row}, {g.yPlot.x, row}, kInk);
        text(picture, std::to_string(panoramaRow), {4, row + 4});
    }
    text(picture, "frame", {g.xPlot.x + g.xPlot.width / 2, strip.end + 40});
    text(picture, "panorama x (up)", {4, g.xPlot.y - kTitleAbovePlot});
    text(picture, "panorama y (down)", {4, g.yPlot.y - kTitleAbovePlot});
    drawLegend(&picture, g.xPlot.x);
}
}  // namespace

int PathGeometry::frameX(double f) const {
    // The half puts the mark in the middle of the frame's columns: frame 10 of 300 on 600 pixels
    // gives 60 + 21 = 81. The divisor is at least 1, so a geometry without frames does not divide
    // by zero.
    return xPlot.x + static_cast<int>((f + 0.5) * xPlot.width / std::max(frames, 1));
}

int PathGeometry::xRow(double x) const {
    // Subtracted from the plot's bottom because x grows upwards: 0 maps to the bottom edge and the
    // panorama's full width to the top.
    return xPlot.y + xPlot.height - static_cast<int>(x * xPlot.height / std::max(panorama.width, 1));
}

int PathGeometry::yRow(double y) const {
    // Image rows already grow downwards, so y needs no flip and the plot reads like the panorama.
    return yPlot.y + static_cast<int>(y * yPlot.height / std::max(panorama.height, 1));
}

cv::Range PathGeometry::noMovementStrip() const {
    const int top = yPlot.y + yPlot.height + kStripGap;
    return {top, top + kStripHeight};
}

PathGeometry pathGeometry(int frames, cv::Size panorama) {
    PathGeometry geometry;
    geometry.frames = frames;
    geometry.panorama = panorama;
    // Two pixels a frame between the limits: up to 300 frames give 600 pixels, 900 or more give
    // 1800.
    const int width = std::clamp(frames * 2, kMinPlotWidth, kMaxPlotWidth);
    geometry.xPlot = cv::Rect(kMargin, kLegendHeight, width, kXPlotHeight);
    // A 4800x1600 panorama gets 480 * 1600 / 4800 = 160 rows, the same scale as x. One of
    // 4800x1000 would get 100 and is raised to 120, which stretches y a little.
    const int yHeight = std::max(
        kMinYPlotHeight,
        static_cast<int>(static_cast<double>(kXPlotHeight) * panorama.height / std::max(panorama.width, 1)));
    geometry.yPlot = cv::Rect(kMargin, geometry.xPlot.y + geometry.xPlot.height + kPlotGap, width, yHeight);
    return geometry;
}

cv::Mat pathPicture(const PathGeometry& g, const std::vector<outputs::TrackerLine>& tracker,
                    const std::vector<cv::Rect>& windows) {
    // The margin under the strip holds the frame numbers, 20 pixels down, and the axis title, 40
    // down.
    const int height = g.noMovementStrip().end + kMargin;
    // The legend can be wider than a short video's plot, so the larger of the two sets the width.
    const int width = std::max(g.xPlot.x + g.xPlot.width + kMargin / 2, drawLegend(nullptr, g.xPlot.x));
    cv::Mat picture(height, width, CV_8UC3, kBackground);
    // The order matters: bands are filled areas and would hide the dots and plot outlines if
    // painted later.
    drawBands(picture, g, windows);
    drawTracker(picture, g, tracker);
    drawAxes(picture, g);
    return picture;
}

}  // namespace pictures
