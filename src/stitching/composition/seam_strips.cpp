#include "stitching/composition/seam_strips.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/util.hpp>

namespace {

// The finest the pictures are scaled up by: enough that truncating a band costs less than a grey level
// once scaled back.
constexpr int FINEST_SCALE = 32;
// When the strips would cover this share of the panorama, the whole panorama is one strip: the plain copies
// would save little.
constexpr double WHOLE_PANORAMA_SHARE = 0.75;

// The band count the library's blender uses on an area of this size when asked for `bands`.
int bandsOn(cv::Size area, int bands) {
    const double longest = std::max(area.width, area.height);
    return std::min(bands, static_cast<int>(std::ceil(std::log(longest) / std::log(2.0))));
}

int roundDown(int value, int grid) { return value / grid * grid; }
int roundUp(int value, int grid) { return (value + grid - 1) / grid * grid; }

cv::Rect placed(const cv::Mat& mask, cv::Point corner) { return cv::Rect(corner, mask.size()); }

// Merges overlapping rectangles into their bounding rectangles until none overlap.
std::vector<cv::Rect> merged(std::vector<cv::Rect> rects) {
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < rects.size() && !changed; ++i)
            for (size_t j = i + 1; j < rects.size() && !changed; ++j)
                if ((rects[i] & rects[j]).area() > 0) {
                    rects[i] |= rects[j];
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    changed = true;
                }
    }
    return rects;
}

}  // namespace

SeamStrips::SeamStrips(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners,
                       int bands)
    : builtMasks(blendMasks), builtCorners(corners), builtBands(bands) {
    std::vector<cv::Size> sizes;
    for (const cv::Mat& mask : blendMasks) sizes.push_back(mask.size());
    panorama_ = cv::detail::resultRoi(corners, sizes);
    bands_ = std::max(0, bandsOn(panorama_.size(), bands));

    // Scaled-up sums of overlapping shares must stay within CV_16S.
    cv::Mat overlaps(panorama_.size(), CV_8U, cv::Scalar::all(0));
    for (size_t i = 0; i < blendMasks.size(); ++i) {
        cv::Mat part = overlaps(placed(blendMasks[i], corners[i] - panorama_.tl()));
        cv::add(part, 1, part, blendMasks[i]);
    }
    double mostOverlapping = 1;
    cv::minMaxLoc(overlaps, nullptr, &mostOverlapping);
    scale_ = FINEST_SCALE;
    while (scale_ > 1 && 255.0 * scale_ * std::max(1.0, mostOverlapping) > std::numeric_limits<short>::max())
        scale_ /= 2;

    findStrips(blendMasks, corners);
    findCameras(blendMasks, corners);
}

void SeamStrips::findStrips(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners) {
    if (blendMasks.size() < 2) return;
    // Where each share lies, in cells an eighth of the pyramid's grid (but at least a pixel): fine enough to
    // follow a seam, coarse enough to find the strips in a moment.
    const int grid = 1 << bands_;
    const int cell = std::max(1, grid / 8);
    const cv::Size cells((panorama_.width + cell - 1) / cell, (panorama_.height + cell - 1) / cell);
    const int reachInCells = (reach(bands_) + cell - 1) / cell;
    const cv::Mat reachKernel =
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reachInCells + 1, 2 * reachInCells + 1));
    cv::Mat reached(cells, CV_8U, cv::Scalar::all(0));
    for (size_t i = 0; i < blendMasks.size(); ++i) {
        cv::Mat share(cells.height * cell, cells.width * cell, CV_32F, cv::Scalar::all(0));
        blendMasks[i].convertTo(share(placed(blendMasks[i], corners[i] - panorama_.tl())), CV_32F);
        cv::Mat occupied, near;
        cv::resize(share, occupied, cells, 0, 0, cv::INTER_AREA);  // the mean of each cell
        cv::dilate(occupied > 0, near, reachKernel);
        cv::add(reached, 1, reached, near);
    }

    cv::Mat labels, stats, centroids;
    const int components = cv::connectedComponentsWithStats(reached >= 2, labels, stats, centroids, 8);
    std::vector<cv::Rect> areas;
    for (int k = 1; k < components; ++k) {
        const int x0 = stats.at<int>(k, cv::CC_STAT_LEFT) * cell - margin(bands_);
        const int y0 = stats.at<int>(k, cv::CC_STAT_TOP) * cell - margin(bands_);
        const int x1 = x0 + stats.at<int>(k, cv::CC_STAT_WIDTH) * cell + 2 * margin(bands_);
        const int y1 = y0 + stats.at<int>(k, cv::CC_STAT_HEIGHT) * cell + 2 * margin(bands_);
        const cv::Rect area(cv::Point(roundDown(x0, grid), roundDown(y0, grid)),
                            cv::Point(roundUp(x1, grid), roundUp(y1, grid)));
        areas.push_back(area & cv::Rect(cv::Point(), panorama_.size()));
    }
    areas = merged(areas);

    double covered = 0;
    bool tooSmall = false;
    for (const cv::Rect& area : areas) {
        covered += area.area();
        tooSmall = tooSmall || bandsOn(area.size(), bands_) < bands_;
    }
    if (tooSmall || covered >= WHOLE_PANORAMA_SHARE * panorama_.area())
        areas.assign(1, cv::Rect(cv::Point(), panorama_.size()));
    for (const cv::Rect& area : areas) strips_.push_back({area + panorama_.tl(), {}});
}

void SeamStrips::findCameras(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners) {
    for (Strip& strip : strips_)
        for (size_t i = 0; i < blendMasks.size(); ++i) {
            const cv::Rect inside = placed(blendMasks[i], corners[i]) & strip.area;
            if (!inside.empty() && cv::countNonZero(blendMasks[i](inside - corners[i])) > 0)
                strip.cameras.push_back(i);
        }
}

bool SeamStrips::builtFrom(const std::vector<cv::Mat>& blendMasks, const std::vector<cv::Point>& corners,
                           int bands) const {
    // The masks are held here, so a matrix with the same data is the same matrix, which its owner never
    // writes again once built.
    if (bands != builtBands || corners != builtCorners || blendMasks.size() != builtMasks.size())
        return false;
    for (size_t i = 0; i < blendMasks.size(); ++i)
        if (blendMasks[i].data != builtMasks[i].data || blendMasks[i].size() != builtMasks[i].size() ||
            blendMasks[i].step != builtMasks[i].step)
            return false;
    return true;
}

void SeamStripBlender::prepare(std::shared_ptr<const SeamStrips> next) {
    strips = std::move(next);
    panorama = cv::Mat(strips->panorama().size(), CV_8UC3, cv::Scalar::all(0));
    coverage = cv::Mat(strips->panorama().size(), CV_8U, cv::Scalar::all(0));
    stripBlenders.resize(strips->strips().size());
    for (size_t k = 0; k < stripBlenders.size(); ++k) {
        if (!stripBlenders[k]) stripBlenders[k] = cv::makePtr<cv::detail::MultiBandBlender>(false);
        stripBlenders[k]->setNumBands(strips->bands());
        stripBlenders[k]->prepare(strips->strips()[k].area);
    }
}

void SeamStripBlender::feed(size_t camera, const cv::Mat& image, const cv::Mat& mask, cv::Point corner) {
    const cv::Rect share(corner - strips->panorama().tl(), image.size());
    image.copyTo(panorama(share), mask);
    coverage(share).setTo(cv::Scalar::all(255), mask);
    for (size_t k = 0; k < stripBlenders.size(); ++k) {
        const SeamStrips::Strip& strip = strips->strips()[k];
        if (std::find(strip.cameras.begin(), strip.cameras.end(), camera) == strip.cameras.end()) continue;
        const cv::Rect inside = cv::Rect(corner, image.size()) & strip.area;
        image(inside - corner).convertTo(scaled, CV_16S, strips->scale());
        stripBlenders[k]->feed(scaled, mask(inside - corner), inside.tl());
    }
}

void SeamStripBlender::blend(cv::Mat& result, cv::Mat& result_mask) {
    for (size_t k = 0; k < stripBlenders.size(); ++k) {
        cv::UMat blended, blendedMask;
        stripBlenders[k]->blend(blended, blendedMask);
        cv::Mat area = panorama(strips->strips()[k].area - strips->panorama().tl());
        blended.convertTo(area, CV_8U, 1.0 / strips->scale());
    }
    result = panorama;
    result_mask = coverage;
    panorama.release();
    coverage.release();
}
