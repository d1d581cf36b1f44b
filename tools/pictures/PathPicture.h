#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "WindowTrack.h"
#include "run/OutputFiles.h"

// path.png: frames from left to right, panorama columns from top to bottom. Per frame the window's band
// (the columns the panned video shows), the tracked x as a dot, and below the plot a tick for each frame
// the tracker found no movement in. A window that trails its subject, or a subject outside its band,
// shows at once.
struct PathGeometry {
    int frames = 0;         // frames of the panorama, counted from 0
    int panoramaWidth = 0;  // columns
    cv::Rect plot;          // where the plot lies in the picture

    // The picture column of frame f's centre and the picture row of panorama column c.
    int frameX(double f) const;
    int columnY(double c) const;
    // The picture rows of the strip that marks frames without movement.
    cv::Range noMovementStrip() const;
};

PathGeometry pathGeometry(int frames, int panoramaWidth);

extern const cv::Scalar kTrackedColour;
extern const cv::Scalar kWindowColour;
extern const cv::Scalar kNoMovementColour;

// Tracker line k belongs to panorama frame k + 1 (counted from 0).
cv::Mat pathPicture(const PathGeometry& geometry, const std::vector<outputs::TrackerLine>& tracker,
                    const std::vector<WindowPlace>& windows);
