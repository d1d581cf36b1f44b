#include "stitching/feather_weight_blender.h"

#include <opencv2/core/utility.hpp>

namespace {

// A panorama pixel counts as covered when its summed weight exceeds this; the library blender's threshold.
constexpr float kCoveredWeight = 1e-5f;

}  // namespace

FeatherWeightBlender::FeatherWeightBlender(float sharpness) : sharpness(sharpness) {}

void FeatherWeightBlender::prepare(cv::Rect dst_roi) {
    cv::detail::Blender::prepare(dst_roi);
    weightSum.create(dst_roi.size(), CV_32F);
    weightSum.setTo(cv::Scalar::all(0));
}

void FeatherWeightBlender::feed(cv::InputArray img, cv::InputArray mask, cv::Point tl) {
    cv::Mat weights;
    cv::detail::createWeightMap(mask, sharpness, weights);
    feedWeighted(img.getMat(), weights, tl);
}

void FeatherWeightBlender::feedWeighted(const cv::Mat& img, const cv::Mat& weights, cv::Point tl) {
    CV_Assert(img.type() == CV_16SC3 && weights.type() == CV_32F && weights.size() == img.size());
    cv::Mat panorama = dst_.getMat(cv::ACCESS_RW);
    const int dx = tl.x - dst_roi_.x, dy = tl.y - dst_roi_.y;
    CV_Assert(dx >= 0 && dy >= 0 && dx + img.cols <= panorama.cols && dy + img.rows <= panorama.rows);
    // Rows are independent, so splitting them changes nothing in the sums.
    cv::parallel_for_(cv::Range(0, img.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const cv::Point3_<short>* source = img.ptr<cv::Point3_<short>>(y);
            const float* weight = weights.ptr<float>(y);
            cv::Point3_<short>* target = panorama.ptr<cv::Point3_<short>>(dy + y) + dx;
            float* sum = weightSum.ptr<float>(dy + y) + dx;
            for (int x = 0; x < img.cols; ++x) {
                target[x].x += static_cast<short>(source[x].x * weight[x]);
                target[x].y += static_cast<short>(source[x].y * weight[x]);
                target[x].z += static_cast<short>(source[x].z * weight[x]);
                sum[x] += weight[x];
            }
        }
    });
}

void FeatherWeightBlender::blend(cv::InputOutputArray dst, cv::InputOutputArray dst_mask) {
    cv::detail::normalizeUsingWeightMap(weightSum, dst_);
    cv::compare(weightSum, kCoveredWeight, dst_mask_, cv::CMP_GT);
    cv::detail::Blender::blend(dst, dst_mask);
    weightSum.release();
}
