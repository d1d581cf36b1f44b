/*
 * Finds keypoints as local maxima of filter responses over position and filter size. detect()
 * builds the response pyramid, cuts the inner layers of each octave into blocks of rows and
 * searches these in parallel. A sample has to pass the threshold, the comparison with its 26
 * neighbours, the mask and the quadratic fit, in that order, before it becomes a keypoint. The
 * blocks' results are then joined and sorted.
 */
#include "stitching/surf/HessianDetector.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core/utility.hpp>
#include <tuple>

#include "stitching/surf/ResponsePyramid.h"

namespace surf {
namespace {

// Largest accepted offset of the interpolated extremum from the sample, per axis, in samples.
constexpr double kMaxOffset = 1.0;
// Share of the filter window that must lie inside the mask.
constexpr float kMinMaskCover = 0.5f;
constexpr int kRowsPerJob = 8;

// Three consecutive layers of one octave, addressed with the same row and column. It holds
// references into the pyramid, so it must not outlive it.
struct Neighbourhood {
    const ResponseLayer& below;
    const ResponseLayer& centre;
    const ResponseLayer& above;
};

// A tie with any neighbour rejects the sample, so of two equal adjacent peaks neither is reported.
// The caller keeps row and col at least one sample away from the map's edge.
bool isStrictMaximum(const Neighbourhood& n, int row, int col, float value) {
    for (const ResponseLayer* layer : {&n.centre, &n.below, &n.above}) {
        for (int dr = -1; dr <= 1; ++dr) {
            const float* line = layer->det.ptr<float>(row + dr);
            for (int dc = -1; dc <= 1; ++dc) {
                if (layer == &n.centre && dr == 0 && dc == 0) continue;
                if (!(value > line[col + dc])) return false;
            }
        }
    }
    return true;
}

// Fits a quadratic to the 3 x 3 x 3 neighbourhood and returns the offset (col, row, layer) of its extremum.
bool interpolate(const Neighbourhood& n, int row, int col, cv::Vec3d& offset) {
    auto at = [row, col](const ResponseLayer& l, int dr, int dc) -> double {
        return l.det.at<float>(row + dr, col + dc);
    };
    const ResponseLayer& c = n.centre;
    const double v = at(c, 0, 0);
    // Central differences give the slopes and curvatures. Along one axis alone, values 4, 10, 8
    // give slope 2 and curvature -8, so the extremum lies 2 / 8 = 0.25 samples towards the 8.
    const cv::Vec3d gradient((at(c, 0, 1) - at(c, 0, -1)) * 0.5, (at(c, 1, 0) - at(c, -1, 0)) * 0.5,
                             (at(n.above, 0, 0) - at(n.below, 0, 0)) * 0.5);
    const double dxx = at(c, 0, 1) + at(c, 0, -1) - 2 * v;
    const double dyy = at(c, 1, 0) + at(c, -1, 0) - 2 * v;
    const double dss = at(n.above, 0, 0) + at(n.below, 0, 0) - 2 * v;
    const double dxy = (at(c, 1, 1) - at(c, 1, -1) - at(c, -1, 1) + at(c, -1, -1)) * 0.25;
    const double dxs =
        (at(n.above, 0, 1) - at(n.above, 0, -1) - at(n.below, 0, 1) + at(n.below, 0, -1)) * 0.25;
    const double dys =
        (at(n.above, 1, 0) - at(n.above, -1, 0) - at(n.below, 1, 0) + at(n.below, -1, 0)) * 0.25;
    const cv::Matx33d hessian(dxx, dxy, dxs, dxy, dyy, dys, dxs, dys, dss);
    cv::Vec3d solution;
    // The extremum is where the quadratic's gradient vanishes: hessian * offset = -gradient. A
    // singular matrix has no unique solution and drops the candidate.
    if (!cv::solve(hessian, -gradient, solution, cv::DECOMP_LU)) return false;
    // The classic implementation drops an exactly zero offset too (its marker of a failed solve); doing the
    // same keeps the keypoint sets, and so the meaning of the threshold, identical.
    if (solution == cv::Vec3d()) return false;
    // Written as a negated comparison so that a NaN offset is refused as well.
    for (int k = 0; k < 3; ++k)
        if (!(std::abs(solution[k]) <= kMaxOffset)) return false;
    offset = solution;
    return true;
}

// Goes from the sample back to the filter window's top-left pixel and reads the covered area from
// four table corners. The table has one row and column more than the mask, so x1 and y1 are
// exclusive ends. With side 9 the window has 81 pixels: 41 inside the mask are enough, 40 are not.
bool insideMask(const cv::Mat& maskSums, const LayerGeometry& g, int row, int col) {
    const int x0 = (col - g.margin) * g.step, y0 = (row - g.margin) * g.step;
    const int x1 = x0 + g.side, y1 = y0 + g.side;
    const int covered = maskSums.at<int>(y1, x1) - maskSums.at<int>(y0, x1) - maskSums.at<int>(y1, x0) +
                        maskSums.at<int>(y0, x0);
    return covered >= kMinMaskCover * g.side * g.side;
}

int laplacianSign(float trace) { return trace > 0 ? 1 : (trace < 0 ? -1 : 0); }

struct SearchJob {
    int octave;
    int layer;  // index of the centre layer within its octave
    int rowBegin, rowEnd;
};

// Indices along one axis where a candidate's whole 3 x 3 x 3 neighbourhood has been evaluated, in the
// largest filter too, and which keep the classic distance from the map border.
cv::Range searchRange(int mapSize, const LayerGeometry& above, const cv::Range& aboveEvaluated) {
    // The margin is counted in samples, not pixels: a filter of side 27 at step 1 gives 13 + 1 =
    // 14, so a map of 100 allows at most indices 14 to 85. The evaluated range shrinks by one at
    // both ends because the neighbours at -1 and +1 are read too.
    const int margin = (above.side / 2) / above.step + 1;
    return cv::Range(std::max(margin, aboveEvaluated.start + 1),
                     std::min(mapSize - margin, aboveEvaluated.end - 1));
}

// The first and last layer of an octave serve only as neighbours and get no job of their own. A
// map too small for the margins yields an empty range and so no jobs.
std::vector<SearchJob> searchJobs(const ResponsePyramid& pyramid) {
    std::vector<SearchJob> jobs;
    for (int o = 0; o < pyramid.octaveCount(); ++o) {
        const auto& layers = pyramid.octave(o);
        for (int i = 1; i + 1 < static_cast<int>(layers.size()); ++i) {
            const LayerGeometry& above = layers[i + 1].geometry;
            const cv::Range rows = searchRange(layers[i].geometry.rows, above, above.rowRange);
            // The end is exclusive and the last block may be shorter: rows 14 to 33 become [14,
            // 22), [22, 30) and [30, 34).
            for (int r = rows.start; r < rows.end; r += kRowsPerJob)
                jobs.push_back({o, i, r, std::min(r + kRowsPerJob, rows.end)});
        }
    }
    return jobs;
}

cv::KeyPoint keypointAt(const ResponsePyramid& pyramid, const Neighbourhood& n, int row, int col,
                        const cv::Vec3d& offset) {
    const LayerGeometry& g = n.centre.geometry;
    cv::KeyPoint kp;
    kp.pt = g.imagePoint(static_cast<float>(row + offset[1]), static_cast<float>(col + offset[0]));
    const int sideIncrement = n.above.geometry.side - g.side;
    // The layer offset is scaled by the step to the next larger filter, for negative offsets too:
    // side 15 with 21 above and offset 0.5 gives size 18.
    kp.size = static_cast<float>(cvRound(g.side + offset[2] * sideIncrement));
    // The response is the value at the sample, not at the interpolated peak, so it is the same
    // number that passed the threshold.
    kp.response = n.centre.det.at<float>(row, col);
    kp.octave = g.octave;
    kp.class_id = laplacianSign(pyramid.trace(n.centre, row, col));
    kp.angle = -1.f;  // assigned by the orientation stage
    return kp;
}

void searchRows(const ResponsePyramid& pyramid, const SearchJob& job, float threshold,
                const cv::Mat& maskSums, std::vector<cv::KeyPoint>& found) {
    const auto& layers = pyramid.octave(job.octave);
    const Neighbourhood n{layers[job.layer - 1], layers[job.layer], layers[job.layer + 1]};
    const LayerGeometry& g = n.centre.geometry;
    const cv::Range cols = searchRange(g.cols, n.above.geometry, n.above.geometry.colRange);
    for (int row = job.rowBegin; row < job.rowEnd; ++row) {
        const float* det = n.centre.det.ptr<float>(row);
        for (int col = cols.start; col < cols.end; ++col) {
            const float value = det[col];
            if (!(value > threshold) || !isStrictMaximum(n, row, col, value)) continue;
            if (!maskSums.empty() && !insideMask(maskSums, g, row, col)) continue;
            cv::Vec3d offset;
            if (interpolate(n, row, col, offset)) found.push_back(keypointAt(pyramid, n, row, col, offset));
        }
    }
}

}  // namespace

// Negating response and size puts larger values first, while the remaining fields sort upwards.
// The angle takes no part, being -1 for every keypoint at this stage.
bool keypointOrder(const cv::KeyPoint& a, const cv::KeyPoint& b) {
    return std::make_tuple(-a.response, -a.size, a.octave, a.pt.y, a.pt.x, a.class_id) <
           std::make_tuple(-b.response, -b.size, b.octave, b.pt.y, b.pt.x, b.class_id);
}

HessianDetector::HessianDetector(const DetectorSettings& settings) : settings_(settings) {}

std::vector<cv::KeyPoint> HessianDetector::detect(const cv::Mat& sums, cv::Size imageSize,
                                                  const cv::Mat& maskSums) const {
    const ResponsePyramid pyramid(sums, imageSize, settings_.octaves, settings_.octaveLayers);
    const float threshold = static_cast<float>(settings_.hessianThreshold);

    const std::vector<SearchJob> jobs = searchJobs(pyramid);
    std::vector<std::vector<cv::KeyPoint>> found(jobs.size());
    // Each job writes only to its own element of found, which was sized beforehand, so the workers
    // need no lock.
    cv::parallel_for_(cv::Range(0, static_cast<int>(jobs.size())), [&](const cv::Range& range) {
        for (int j = range.start; j < range.end; ++j)
            searchRows(pyramid, jobs[j], threshold, maskSums, found[j]);
    });

    std::vector<cv::KeyPoint> keypoints;
    for (auto& part : found) keypoints.insert(keypoints.end(), part.begin(), part.end());
    std::sort(keypoints.begin(), keypoints.end(), keypointOrder);
    return keypoints;
}

}  // namespace surf
