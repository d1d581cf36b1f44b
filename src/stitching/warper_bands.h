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
#include <stdexcept>
#include <string>

// How far from the projection's origin a warped frame may reach, in panorama pixels. A camera that a
// calibration points nearly along the projection's axis, or behind it, is carried to infinity or to billions
// of pixels; as integers such bounds are undefined behaviour and, as a rectangle, a panorama of
// "-2147469418x1713484" pixels. Real panoramas stay thousands of pixels wide, so a million is no limit to
// them, and sums and differences of such coordinates stay far inside int.
constexpr float kMostProjectedCoordinate = 1 << 20;

// A camera whose frame the projection cannot carry into a panorama of bounded size.
class DegenerateProjection : public std::runtime_error {
  public:
    explicit DegenerateProjection(const std::string& what) : std::runtime_error(what) {}
};

// Whether the bands do the work for this warper (it has the generic bounds and maps) rather than the warper.
bool projectsInBands(const cv::detail::RotationWarper& warper);

// warper.warpRoi(frame, K, R). Throws DegenerateProjection, before any conversion to integers, when the frame
// reaches beyond kMostProjectedCoordinate (or to infinity).
cv::Rect warpRoiInBands(cv::detail::RotationWarper& warper, cv::Size frame, const cv::Mat& K,
                        const cv::Mat& R);

// warper.buildMaps(frame, K, R, xmap, ymap) into CV_32F maps; DegenerateProjection as warpRoiInBands.
cv::Rect buildMapsInBands(cv::detail::RotationWarper& warper, cv::Size frame, const cv::Mat& K,
                          const cv::Mat& R, cv::Mat& xmap, cv::Mat& ymap);
