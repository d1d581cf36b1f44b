#pragma once
// Feather blending that takes each image's weight map from the caller, so that a map computed once per camera
// serves every frame set. For the same images, masks and sharpness it gives what cv::detail::FeatherBlender
// gives, bit for bit; the library blender derives the weight map (a distance transform of the mask) anew for
// every image it is fed.
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

class FeatherWeightBlender : public cv::detail::Blender {
public:
    explicit FeatherWeightBlender(float sharpness);

    using cv::detail::Blender::prepare;
    void prepare(cv::Rect dst_roi) override;
    // img CV_16SC3; the weights are derived from mask here, as the library blender does
    void feed(cv::InputArray img, cv::InputArray mask, cv::Point tl) override;
    // img CV_16SC3, weights CV_32F of img's size as cv::detail::createWeightMap gives them for the mask
    void feedWeighted(const cv::Mat& img, const cv::Mat& weights, cv::Point tl);
    void blend(cv::InputOutputArray dst, cv::InputOutputArray dst_mask) override;

private:
    void normalise();

    float sharpness;
    cv::Mat weightSum;
};
