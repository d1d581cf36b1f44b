#pragma once
// Which part of every panorama reaches the file, fixed from the run's first panorama. The encoder takes only
// even sides; handed an odd panorama, the writer rounded it down itself while the report gave the odd size.
// So the run cuts its panoramas to even sides and reports the size it writes. With CropBorders it first cuts
// them to the largest rectangle inside the first panorama's valid area, so the curved black borders never
// reach the file (nor the panning window, nor the tracker's frame area).
#include <opencv2/core.hpp>

#include "stitching/camera_layout.h"

// The largest axis-parallel rectangle of nonzero pixels in a CV_8U mask; empty for a mask with none.
cv::Rect largestRectangleInside(const cv::Mat& mask);

// The pixels the cameras cover in the composed panorama (255), as their outlines give them, shrunk by a
// margin that keeps the outlines' straight pieces between samples inside the curved true border.
cv::Mat coveredArea(const PanoramaLayout& layout);

// The region of a panorama of this size that is written: all of it, or with cropBorders the largest
// rectangle inside `covered`; either way with even sides (the last column or row left out) and never empty
// for a panorama of at least 2x2 pixels.
cv::Rect writtenRegion(cv::Size panorama, bool cropBorders, const cv::Mat& covered);

// The written part of a panorama already brought to the first panorama's size, as a view into it (no
// copy): the encoder's colour conversion reads it row by row and gives the same picture as from a copy.
cv::Mat writtenView(const cv::Mat& panorama, const cv::Rect& region);
