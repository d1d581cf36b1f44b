#pragma once
// How large the panorama is composed. Calibration always works at the cameras' own resolution; composing
// (the projection maps, seams, gains and blending) can work at a share of it. Two 3072x1728 cameras make a
// panorama of about 9119x4903 pixels, which the MPEG-4 encoder refuses: it codes each side in 13 bits. Such
// a panorama, or one wider than the user asks for, is composed at the largest scale that fits.
#include <opencv2/core.hpp>
#include <string>

// The largest side the panorama's encoder takes (8191), made even as the written sides are.
constexpr int kEncoderMostSide = 8190;

struct PanoramaScale {
    double scale = 1;   // the share of the cameras' resolution, at most 1
    cv::Size composed;  // about the size of the panorama at that scale
};

// The scale for a panorama that is `fullResolution` at the cameras' resolution: the largest, at most 1, that
// keeps it within `maxWidth` wide and kEncoderMostSide on either side. Rounding every camera's projected
// bounds to whole pixels adds a few pixels at most, which the scale leaves room for.
PanoramaScale panoramaScale(cv::Size fullResolution, int maxWidth);

// One line for standard error on a panorama composed below the cameras' resolution, naming the limit.
std::string describeScale(const PanoramaScale& scale, cv::Size fullResolution, int maxWidth);
