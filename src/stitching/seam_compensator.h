#pragma once

#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>
#include <string>
#include <vector>

#include "stitching/stage_result.h"

// A seam finder as the settings file names it (`word`) and as the stage takes it (`type`).
struct SeamFinderName {
    const char* word;
    const char* type;
};
// The seam finders, the default first.
inline constexpr SeamFinderName kSeamFinders[] = {{"gccolor", "gc_color"}, {"no", "no"},
                                                  {"voronoi", "voronoi"},  {"gccolorgrad", "gc_colorgrad"},
                                                  {"dpcolor", "dp_color"}, {"dpcolorgrad", "dp_colorgrad"}};

// An exposure compensator as the settings file names it, and its cv::detail::ExposureCompensator type.
struct CompensatorName {
    const char* word;
    int type;
};
// The exposure compensators this system offers (the library knows more), the default first.
inline constexpr CompensatorName kExposureCompensators[] = {
    {"gainblocks", cv::detail::ExposureCompensator::GAIN_BLOCKS},
    {"no", cv::detail::ExposureCompensator::NO},
    {"gain", cv::detail::ExposureCompensator::GAIN}};

// The seam finder for one of the types of kSeamFinders; empty for any other name.
cv::Ptr<cv::detail::SeamFinder> createSeamFinder(const std::string& seam_find_type);

// Trains the exposure compensator on the warped seam-scale images and cuts the warped masks along seams.
class SeamCompensator {
  public:
    // seam_find_type: "no", "voronoi", "gc_color", "gc_colorgrad", "dp_color", "dp_colorgrad";
    // exposure_compensator_type: 0 none, 1 gain, 2 block-wise gain; a new, untrained compensator of that
    // type is made (none for an unknown type). Unknown values are refused by seam_compensate.
    SeamCompensator(std::string seam_find_type, int exposure_compensator_type);
    // The same, handing the new compensator (or an empty handle) to compensator as well.
    SeamCompensator(std::string seam_find_type, cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                    int exposure_compensator_type);

    // The compensator made for the type, to be trained by seam_compensate.
    const cv::Ptr<cv::detail::ExposureCompensator>& compensator() const { return madeCompensator; }

    // Feeds the compensator with the 8-bit warped images, then rewrites masks_warped into seam masks (same
    // sizes, CV_8U). Returns kStageOk, or kStageRefused (nothing changed) for a refused setting, an empty
    // compensator handle or vectors of different lengths.
    int seam_compensate(std::vector<cv::Point>& corners, std::vector<cv::Mat>& images_warped,
                        std::vector<cv::Mat>& masks_warped,
                        cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                        std::vector<cv::Mat>& images_warped_temp);

  private:
    std::string seam_find_type;
    std::string refusal;
    cv::Ptr<cv::detail::SeamFinder> seam_finder;
    cv::Ptr<cv::detail::ExposureCompensator> madeCompensator;
};
