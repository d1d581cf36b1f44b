#include "stitching/camera_order.h"

#include <algorithm>
#include <numeric>

namespace {

// Neighbours whose centres along the rig lie closer than this share of the narrower frame do not say which
// comes first.
constexpr double kLeastStepShare = 0.1;

double centreAlong(const cv::Rect& r, bool horizontal) {
    return horizontal ? r.x + r.width / 2.0 : r.y + r.height / 2.0;
}
int extentAlong(const cv::Rect& r, bool horizontal) { return horizontal ? r.width : r.height; }

}  // namespace

std::vector<int> viewOrder(const PanoramaLayout& layout, const CameraLinks& links,
                           cv::detail::WaveCorrectKind rigDirection) {
    const bool horizontal = rigDirection != cv::detail::WAVE_CORRECT_VERT;
    const size_t n = layout.cameras.size();
    if (links.groupOf.size() != n) return {};
    // One group of linked cameras; cameras alone keep their places, and two groups say nothing of how they
    // lie to each other.
    std::vector<int> chain;
    for (const std::vector<int>& group : links.groups) {
        if (group.size() < 2) continue;
        if (!chain.empty()) return {};
        chain = group;
    }
    if (chain.size() < 3) return {};  // two cameras are in order either way round

    const std::vector<int> positions = chain;  // the inputs' own order: groups are kept in input order
    std::sort(chain.begin(), chain.end(), [&](int a, int b) {
        return centreAlong(layout.cameras[a].bounds, horizontal) <
               centreAlong(layout.cameras[b].bounds, horizontal);
    });
    // A clear chain: each camera overlaps the next as the matches say, one step along the rig further on.
    for (size_t k = 0; k + 1 < chain.size(); ++k) {
        const cv::Rect& a = layout.cameras[chain[k]].bounds;
        const cv::Rect& b = layout.cameras[chain[k + 1]].bounds;
        const double step = centreAlong(b, horizontal) - centreAlong(a, horizontal);
        if (!links.linked[chain[k]][chain[k + 1]] ||
            step < kLeastStepShare * std::min(extentAlong(a, horizontal), extentAlong(b, horizontal)))
            return {};
    }
    // The chain alone, as a rig in that order, must be one a rig can have.
    PanoramaLayout sorted;
    cv::Rect covered = layout.cameras[chain.front()].bounds;
    for (int camera : chain) {
        sorted.cameras.push_back(layout.cameras[camera]);
        covered |= layout.cameras[camera].bounds;
    }
    if (!judgeLayout(inWrittenPart(sorted, covered), rigDirection).plausible) return {};

    if (chain == positions || std::equal(chain.rbegin(), chain.rend(), positions.begin())) return {};
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    for (size_t k = 0; k < chain.size(); ++k) order[positions[k]] = chain[k];
    return order;
}
