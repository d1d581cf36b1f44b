#pragma once
// Feather blending that takes each image's weight map from the caller, so that a map computed once per camera
// serves every frame set. For the same images, masks and sharpness it gives what cv::detail::FeatherBlender
// gives, bit for bit; the library blender derives the weight map (a distance transform of the mask) anew for
// every image it is fed.
//
// One object may blend frame set after frame set: prepare clears its sums, and blendTo8U keeps their storage,
// so a run of frame sets of one size allocates nothing per frame set but the panoramas it returns.
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

class FeatherWeightBlender : public cv::detail::Blender {
  public:
    explicit FeatherWeightBlender(float sharpness);

    float sharpness() const { return sharpness_; }

    using cv::detail::Blender::prepare;
    void prepare(cv::Rect dst_roi) override;
    // img CV_16SC3; the weights are derived from mask here, as the library blender does
    void feed(cv::InputArray img, cv::InputArray mask, cv::Point tl) override;
    // img CV_16SC3, or CV_8UC3 with the same result as its CV_16S conversion; weights CV_32F of img's size as
    // cv::detail::createWeightMap gives them for the mask
    void feedWeighted(const cv::Mat& img, const cv::Mat& weights, cv::Point tl);
    // As the library blender: dst CV_16SC3, dst_mask CV_8U (255 where some image contributes).
    void blend(cv::InputOutputArray dst, cv::InputOutputArray dst_mask) override;
    // The same panorama converted to CV_8UC3 (saturated, as convertTo does) into a new `panorama`, and its
    // mask, in one pass; the sums keep their storage for the next prepare.
    void blendTo8U(cv::Mat& panorama, cv::Mat& mask);

  private:
    // Divides the sums by their weights; uncovered pixels become 0 and are marked so in `covered`.
    void normalise();

    float sharpness_;
    cv::Mat sums;       // CV_16SC3 over dst_roi_: weighted sums of the images fed
    cv::Mat weightSum;  // CV_32F: sum of the weights
    cv::Mat covered;    // CV_8U
};
