#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "run/output_files.h"

namespace pictures {

// path.png: frames from left to right over two plots, the panorama's x in the upper one (growing upwards)
// and its y in the lower one (growing downwards, as in the picture), both at one scale of panorama pixels
// where the panorama is not too flat for it. Per frame the window's band (the columns, and the rows, the
// panned video shows; its thickness is the zoom), the tracked position as a dot, and below the plots a
// tick for each frame the tracker found no movement in. A window that trails its subject, or a subject
// outside its band, shows at once, in either direction.
struct PathGeometry {
    int frames = 0;     // frames of the panorama, counted from 0
    cv::Size panorama;  // its columns and rows
    cv::Rect xPlot;     // where the plot of x lies in the picture
    cv::Rect yPlot;     // and the plot of y, below it

    // The picture column of frame f's centre; the picture row of panorama column x in the x plot, and of
    // panorama row y in the y plot.
    int frameX(double f) const;
    int xRow(double x) const;
    int yRow(double y) const;
    // The picture rows of the strip that marks frames without movement.
    cv::Range noMovementStrip() const;
};

PathGeometry pathGeometry(int frames, cv::Size panorama);

extern const cv::Scalar kTrackedColour;
extern const cv::Scalar kWindowColour;
extern const cv::Scalar kNoMovementColour;

// Tracker line k belongs to panorama frame k + 1 (counted from 0); windows[f] is the window's region of
// the panorama on frame f (an empty one where it is not known).
cv::Mat pathPicture(const PathGeometry& geometry, const std::vector<outputs::TrackerLine>& tracker,
                    const std::vector<cv::Rect>& windows);

}  // namespace pictures
