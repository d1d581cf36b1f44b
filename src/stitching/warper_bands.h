#pragma once
// Bounding a warped frame and building its projection maps, as the library's warpers do, in bands of rows
// side by side. The library works through every pixel of the frame, then of its warped image, on one thread:
// for a full-resolution frame that is most of what starting a composition costs. For the warpers whose
// bounds and maps are the library's generic ones (the panini, mercator, fisheye, stereographic and
// compressed-rectilinear families), the bands run the same arithmetic on the same pixels, so the results are
// the library's to the bit; any other warper is asked itself. Each band runs on a thread of its own, so the
// work goes on beside the library's parallel regions too.
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/warpers.hpp>

// Whether the bands do the work for this warper (it has the generic bounds and maps) rather than the warper.
bool projectsInBands(const cv::detail::RotationWarper& warper);

// warper.warpRoi(frame, K, R).
cv::Rect warpRoiInBands(cv::detail::RotationWarper& warper, cv::Size frame, const cv::Mat& K,
                        const cv::Mat& R);

// warper.buildMaps(frame, K, R, xmap, ymap) into CV_32F maps.
cv::Rect buildMapsInBands(cv::detail::RotationWarper& warper, cv::Size frame, const cv::Mat& K,
                          const cv::Mat& R, cv::Mat& xmap, cv::Mat& ymap);
