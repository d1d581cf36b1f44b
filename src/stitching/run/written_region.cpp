#include "stitching/run/written_region.h"

#include <opencv2/imgproc.hpp>
#include <vector>

#include "stitching/run/encoder_picture.h"

namespace {

// Pixels between the outline's samples and the true, curved border of a warped frame stay under this.
constexpr int kOutlineMargin = 2;

cv::Rect evenSized(const cv::Rect& region) { return {region.tl(), encodedSize(region.size())}; }

}  // namespace

cv::Rect largestRectangleInside(const cv::Mat& mask) {
    // Row by row, the height of the run of nonzero pixels ending at each column; the largest rectangle under
    // that histogram, found with a stack of rising heights, over all rows.
    std::vector<int> heights(mask.cols + 1, 0);
    std::vector<int> rising;
    cv::Rect best;
    for (int row = 0; row < mask.rows; ++row) {
        const uchar* pixels = mask.ptr<uchar>(row);
        for (int column = 0; column < mask.cols; ++column)
            heights[column] = pixels[column] ? heights[column] + 1 : 0;
        rising.clear();
        for (int column = 0; column <= mask.cols; ++column) {
            while (!rising.empty() && heights[rising.back()] >= heights[column]) {
                const int height = heights[rising.back()];
                rising.pop_back();
                const int left = rising.empty() ? 0 : rising.back() + 1;
                const int width = column - left;
                if (static_cast<long>(width) * height > static_cast<long>(best.area()))
                    best = cv::Rect(left, row - height + 1, width, height);
            }
            rising.push_back(column);
        }
    }
    return best;
}

cv::Mat coveredArea(const PanoramaLayout& layout) {
    cv::Mat covered = cv::Mat::zeros(layout.panorama, CV_8U);
    for (const CameraFootprint& camera : layout.cameras) {
        std::vector<cv::Point> polygon;
        for (const cv::Point2f& point : camera.outline)
            polygon.emplace_back(cvRound(point.x), cvRound(point.y));
        cv::fillPoly(covered, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(255));
    }
    cv::erode(covered, covered, cv::Mat(), cv::Point(-1, -1), kOutlineMargin, cv::BORDER_CONSTANT,
              cv::Scalar(0));
    return covered;
}

cv::Rect writtenRegion(cv::Size panorama, bool cropBorders, const cv::Mat& covered) {
    const cv::Rect whole(cv::Point(), panorama);
    if (!cropBorders || covered.size() != panorama) return evenSized(whole);
    const cv::Rect inside = evenSized(largestRectangleInside(covered));
    // A layout that covers almost nothing keeps the whole panorama rather than write a sliver.
    return inside.width >= 2 && inside.height >= 2 ? inside : evenSized(whole);
}

cv::Mat writtenView(const cv::Mat& panorama, const cv::Rect& region) {
    return panorama(region & cv::Rect(cv::Point(), panorama.size()));
}
