#include "stitching/seam_compensator.h"

#include <iostream>

namespace {

constexpr float GRAPH_CUT_TERMINAL_COST = 10000.0f;
constexpr float GRAPH_CUT_BAD_REGION_PENALTY = 1000.0f;

// The library knows further compensators, but only those of EXPOSURE_COMPENSATORS are settings of this
// system.
bool isKnownCompensatorType(int type) {
    for (const CompensatorName& name : EXPOSURE_COMPENSATORS)
        if (name.type == type) return true;
    return false;
}

std::vector<cv::UMat> toUMats(const std::vector<cv::Mat>& mats) {
    std::vector<cv::UMat> umats(mats.size());
    for (size_t i = 0; i < mats.size(); ++i) mats[i].copyTo(umats[i]);
    return umats;
}

}  // namespace

cv::Ptr<cv::detail::SeamFinder> createSeamFinder(const std::string& seam_find_type) {
    using cv::detail::DpSeamFinder;
    using cv::detail::GraphCutSeamFinder;
    using cv::detail::GraphCutSeamFinderBase;
    if (seam_find_type == "no") return cv::makePtr<cv::detail::NoSeamFinder>();
    if (seam_find_type == "voronoi") return cv::makePtr<cv::detail::VoronoiSeamFinder>();
    if (seam_find_type == "gc_color")
        return cv::makePtr<GraphCutSeamFinder>(GraphCutSeamFinderBase::COST_COLOR, GRAPH_CUT_TERMINAL_COST,
                                               GRAPH_CUT_BAD_REGION_PENALTY);
    if (seam_find_type == "gc_colorgrad")
        return cv::makePtr<GraphCutSeamFinder>(GraphCutSeamFinderBase::COST_COLOR_GRAD,
                                               GRAPH_CUT_TERMINAL_COST, GRAPH_CUT_BAD_REGION_PENALTY);
    if (seam_find_type == "dp_color") return cv::makePtr<DpSeamFinder>(DpSeamFinder::COLOR);
    if (seam_find_type == "dp_colorgrad") return cv::makePtr<DpSeamFinder>(DpSeamFinder::COLOR_GRAD);
    return {};
}

SeamCompensator::SeamCompensator(std::string seam_find_type, int exposure_compensator_type)
    : seam_finder(createSeamFinder(seam_find_type)) {
    if (isKnownCompensatorType(exposure_compensator_type))
        madeCompensator = cv::detail::ExposureCompensator::createDefault(exposure_compensator_type);

    if (!seam_finder)
        refusal = "Unknown seam finder \"" + seam_find_type +
                  "\": expected no, voronoi, gc_color, gc_colorgrad, dp_color or dp_colorgrad.";
    else if (!madeCompensator)
        refusal = "Unknown exposure compensator type " + std::to_string(exposure_compensator_type) +
                  ": expected 0, 1 or 2.";
}

SeamCompensator::SeamCompensator(std::string seam_find_type,
                                 cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                                 int exposure_compensator_type)
    : SeamCompensator(std::move(seam_find_type), exposure_compensator_type) {
    compensator = madeCompensator;
}

int SeamCompensator::seam_compensate(std::vector<cv::Point>& corners, std::vector<cv::Mat>& images_warped,
                                     std::vector<cv::Mat>& masks_warped,
                                     cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                                     std::vector<cv::Mat>& images_warped_temp) {
    if (!refusal.empty()) {
        std::cout << refusal << std::endl;
        return STAGE_REFUSED;
    }
    if (!compensator) {
        std::cout << "Seam finding was handed no exposure compensator." << std::endl;
        return STAGE_REFUSED;
    }
    const size_t videos = corners.size();
    if (images_warped.size() != videos || masks_warped.size() != videos ||
        images_warped_temp.size() != videos) {
        std::cout << "Seam finding needs one warped image, mask and corner per video." << std::endl;
        return STAGE_REFUSED;
    }

    // The library takes UMats only; copies keep the caller's Mats untouched until the results are final.
    const std::vector<cv::UMat> images = toUMats(images_warped);
    std::vector<cv::UMat> masks = toUMats(masks_warped);
    compensator->feed(corners, images, masks);

    seam_finder->find(toUMats(images_warped_temp), corners, masks);
    for (size_t i = 0; i < videos; ++i) masks[i].copyTo(masks_warped[i]);
    return STAGE_OK;
}
