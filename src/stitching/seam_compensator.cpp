#include "stitching/seam_compensator.h"

#include <iostream>
#include <opencv2/core/utility.hpp>

namespace {

constexpr float kGraphCutTerminalCost = 10000.0f;
constexpr float kGraphCutBadRegionPenalty = 1000.0f;

// The library knows further compensators, but only those of kExposureCompensators are settings of this
// system.
bool isKnownCompensatorType(int type) {
    for (const CompensatorName& name : kExposureCompensators)
        if (name.type == type) return true;
    return false;
}

std::vector<cv::UMat> toUMats(const std::vector<cv::Mat>& mats) {
    std::vector<cv::UMat> umats(mats.size());
    for (size_t i = 0; i < mats.size(); ++i) mats[i].copyTo(umats[i]);
    return umats;
}

// Pixels around a pair's overlap that the graph-cut finder reads as well (the library's margin).
constexpr int kGraphCutReadMargin = 10;

struct OverlappingPair {
    size_t first, second;
    cv::Rect overlap;  // panorama coordinates
};

// The pairs a pairwise seam finder cuts, in its order.
std::vector<OverlappingPair> overlappingPairs(const std::vector<cv::Point>& corners,
                                              const std::vector<cv::UMat>& images) {
    std::vector<OverlappingPair> pairs;
    for (size_t i = 0; i + 1 < images.size(); ++i)
        for (size_t j = i + 1; j < images.size(); ++j) {
            const cv::Rect overlap =
                cv::Rect(corners[i], images[i].size()) & cv::Rect(corners[j], images[j].size());
            if (!overlap.empty()) pairs.push_back({i, j, overlap});
        }
    return pairs;
}

// A graph-cut finder takes the pairs one after another, each reading both masks around the pair's overlap
// and cutting them inside it. Pairs of which none reads where another one cuts give the same seams in any
// order, so each can be cut on its own.
bool independent(const std::vector<OverlappingPair>& pairs) {
    for (size_t p = 0; p < pairs.size(); ++p)
        for (size_t q = p + 1; q < pairs.size(); ++q) {
            const OverlappingPair &a = pairs[p], &b = pairs[q];
            const bool shareImage =
                a.first == b.first || a.first == b.second || a.second == b.first || a.second == b.second;
            if (!shareImage) continue;
            const cv::Size margin(2 * kGraphCutReadMargin, 2 * kGraphCutReadMargin);
            const cv::Point shift(kGraphCutReadMargin, kGraphCutReadMargin);
            const cv::Rect readA(a.overlap.tl() - shift, a.overlap.size() + margin);
            const cv::Rect readB(b.overlap.tl() - shift, b.overlap.size() + margin);
            if (!(readA & b.overlap).empty() || !(readB & a.overlap).empty()) return false;
        }
    return true;
}

// The graph-cut seams of every pair at once, each by a finder of its own on just its two images; false (masks
// untouched) when the pairs are not independent.
bool cutPairsSideBySide(const std::string& seam_find_type, const std::vector<cv::UMat>& images,
                        const std::vector<cv::Point>& corners, std::vector<cv::UMat>& masks) {
    const std::vector<OverlappingPair> pairs = overlappingPairs(corners, images);
    if (pairs.size() < 2 || !independent(pairs)) return false;
    std::vector<std::vector<cv::UMat>> cut(pairs.size());
    cv::parallel_for_(cv::Range(0, static_cast<int>(pairs.size())), [&](const cv::Range& range) {
        for (int p = range.start; p < range.end; ++p) {
            const OverlappingPair& pair = pairs[p];
            cut[p] = {masks[pair.first].clone(), masks[pair.second].clone()};
            createSeamFinder(seam_find_type)
                ->find({images[pair.first], images[pair.second]}, {corners[pair.first], corners[pair.second]},
                       cut[p]);
        }
    });
    // Each pair changed its masks inside its overlap only.
    for (size_t p = 0; p < pairs.size(); ++p) {
        const OverlappingPair& pair = pairs[p];
        const size_t cameras[] = {pair.first, pair.second};
        for (size_t k = 0; k < 2; ++k) {
            const cv::Rect inMask = pair.overlap - corners[cameras[k]];
            cut[p][k](inMask).copyTo(masks[cameras[k]](inMask));
        }
    }
    return true;
}

bool isGraphCut(const std::string& seam_find_type) {
    return seam_find_type == "gc_color" || seam_find_type == "gc_colorgrad";
}

}  // namespace

cv::Ptr<cv::detail::SeamFinder> createSeamFinder(const std::string& seam_find_type) {
    using cv::detail::DpSeamFinder;
    using cv::detail::GraphCutSeamFinder;
    using cv::detail::GraphCutSeamFinderBase;
    if (seam_find_type == "no") return cv::makePtr<cv::detail::NoSeamFinder>();
    if (seam_find_type == "voronoi") return cv::makePtr<cv::detail::VoronoiSeamFinder>();
    if (seam_find_type == "gc_color")
        return cv::makePtr<GraphCutSeamFinder>(GraphCutSeamFinderBase::COST_COLOR, kGraphCutTerminalCost,
                                               kGraphCutBadRegionPenalty);
    if (seam_find_type == "gc_colorgrad")
        return cv::makePtr<GraphCutSeamFinder>(GraphCutSeamFinderBase::COST_COLOR_GRAD, kGraphCutTerminalCost,
                                               kGraphCutBadRegionPenalty);
    if (seam_find_type == "dp_color") return cv::makePtr<DpSeamFinder>(DpSeamFinder::COLOR);
    if (seam_find_type == "dp_colorgrad") return cv::makePtr<DpSeamFinder>(DpSeamFinder::COLOR_GRAD);
    return {};
}

SeamCompensator::SeamCompensator(std::string seam_find_type, int exposure_compensator_type)
    : seam_find_type(seam_find_type), seam_finder(createSeamFinder(seam_find_type)) {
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
        return kStageRefused;
    }
    if (!compensator) {
        std::cout << "Seam finding was handed no exposure compensator." << std::endl;
        return kStageRefused;
    }
    const size_t videos = corners.size();
    if (images_warped.size() != videos || masks_warped.size() != videos ||
        images_warped_temp.size() != videos) {
        std::cout << "Seam finding needs one warped image, mask and corner per video." << std::endl;
        return kStageRefused;
    }

    // The library takes UMats only; copies keep the caller's Mats untouched until the results are final.
    const std::vector<cv::UMat> images = toUMats(images_warped);
    std::vector<cv::UMat> masks = toUMats(masks_warped);
    compensator->feed(corners, images, masks);

    const std::vector<cv::UMat> seamImages = toUMats(images_warped_temp);
    if (!isGraphCut(seam_find_type) || !cutPairsSideBySide(seam_find_type, seamImages, corners, masks))
        seam_finder->find(seamImages, corners, masks);
    for (size_t i = 0; i < videos; ++i) masks[i].copyTo(masks_warped[i]);
    return kStageOk;
}
