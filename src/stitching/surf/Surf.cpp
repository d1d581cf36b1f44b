/*
 * Chains keypoint detection, orientation and description behind OpenCV's Feature2D interface.
 * detectAndCompute reduces the image to 8-bit gray and derives a summed-area table from it, which
 * serves detection and orientation, while descriptors are sampled from the gray image through a
 * pyramid. The mask becomes a summed-area table of its own, where an empty table means no
 * restriction. The keypoint list is final before description starts, so descriptor row k belongs
 * to keypoint k. Parallel steps write only to the slot or row of their own keypoint, which keeps
 * the order independent of scheduling.
 */
#include "stitching/surf/Surf.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "stitching/surf/Descriptor.h"
#include "stitching/surf/HessianDetector.h"
#include "stitching/surf/IntegralImage.h"
#include "stitching/surf/Orientation.h"

namespace {

// Angle given to every keypoint when orientation assignment is off.
constexpr float kUprightAngle = 0.f;

cv::Mat grayOf(cv::InputArray image) {
    const cv::Mat input = image.getMat();
    switch (input.type()) {
        case CV_8UC1:
            // No copy is made here: the returned header shares the caller's pixels, so later steps
            // must only read the gray image.
            return input;
        case CV_8UC3: {
            cv::Mat gray;
            cv::cvtColor(input, gray, cv::COLOR_BGR2GRAY);
            return gray;
        }
        case CV_8UC4: {
            cv::Mat gray;
            cv::cvtColor(input, gray, cv::COLOR_BGRA2GRAY);
            return gray;
        }
        default:
            CV_Error(cv::Error::StsBadArg, "Surf: expected an 8-bit image with 1, 3 or 4 channels, got " +
                                               cv::typeToString(input.type()));
    }
}

// Summed-area table of the mask as 0/1, or empty without a mask.
cv::Mat maskSumsOf(cv::InputArray mask, cv::Size imageSize) {
    if (mask.empty()) return cv::Mat();
    const cv::Mat m = mask.getMat();
    if (m.type() != CV_8UC1 || m.size() != imageSize)
        CV_Error(cv::Error::StsBadArg,
                 "Surf: the mask must be CV_8UC1 of the image size " + std::to_string(imageSize.width) + "x" +
                     std::to_string(imageSize.height) + ", got " + cv::typeToString(m.type()) + " " +
                     std::to_string(m.cols) + "x" + std::to_string(m.rows));
    // The comparison yields 255 or 0, so any nonzero mask value counts as inside. Dividing by 255
    // makes the table count pixels; sums of 255 would overflow 32 bits beyond about 8.4 million
    // set pixels.
    const cv::Mat inside = (m != 0) / 255;
    cv::Mat sums;
    cv::integral(inside, sums, CV_32S);
    return sums;
}

// Recovers one mask pixel from four table corners. The table has one more row and column than the
// mask, hence the bounds of cols - 1 and rows - 1. A keypoint at (2.6, 4.2) rounds to x = 3, y = 4
// and gives at(5, 4) - at(4, 4) - at(5, 3) + at(4, 3), which is 1 inside and 0 outside.
bool insidePixelMask(const cv::Mat& maskSums, const cv::KeyPoint& kp) {
    const int x = cvRound(kp.pt.x), y = cvRound(kp.pt.y);
    if (x < 0 || y < 0 || x >= maskSums.cols - 1 || y >= maskSums.rows - 1) return false;
    return maskSums.at<int>(y + 1, x + 1) - maskSums.at<int>(y, x + 1) - maskSums.at<int>(y + 1, x) +
               maskSums.at<int>(y, x) >
           0;
}

// The parallel loops share orientation_ and descriptor_ across threads through const methods, so
// neither may keep state from one keypoint to the next.
class SurfImpl final : public Surf {
  public:
    SurfImpl(const surf::DetectorSettings& settings, bool extended, bool upright, int descriptorOctaves,
             int descriptorLayers)
        : settings_(settings),
          extended_(extended),
          upright_(upright),
          descriptorOctaves_(descriptorOctaves),
          descriptorLayers_(descriptorLayers),
          descriptor_(extended) {}

    void detectAndCompute(cv::InputArray image, cv::InputArray mask, std::vector<cv::KeyPoint>& keypoints,
                          cv::OutputArray descriptors, bool useProvidedKeypoints) override {
        // An empty image also clears keypoints the caller provided, so no stale list is left
        // beside the released descriptors.
        if (image.empty()) {
            keypoints.clear();
            if (descriptors.needed()) descriptors.release();
            return;
        }
        const cv::Mat gray = grayOf(image);
        const cv::Mat maskSums = maskSumsOf(mask, gray.size());
        const cv::Mat sums = surf::integralOf(gray);
        if (useProvidedKeypoints) {
            // The detector receives the mask table itself; provided keypoints bypass it and have
            // to be filtered here.
            if (!maskSums.empty()) dropOutsideMask(maskSums, keypoints);
        } else {
            keypoints = surf::HessianDetector(settings_).detect(sums, gray.size(), maskSums);
        }
        // Runs for provided keypoints too, and even when no descriptors are wanted. It can shorten
        // the list, so it must come before the empty check and the descriptor rows.
        orient(sums, gray.size(), keypoints);
        if (!descriptors.needed()) return;
        if (keypoints.empty()) {
            descriptors.release();
            return;
        }
        describe(gray, keypoints).copyTo(descriptors);
    }

    int descriptorSize() const override { return descriptor_.length(); }
    int descriptorType() const override { return CV_32F; }
    int defaultNorm() const override { return cv::NORM_L2; }
    cv::String getDefaultName() const override { return "scenecast.Surf"; }

    double getHessianThreshold() const override { return settings_.hessianThreshold; }
    int getOctaves() const override { return settings_.octaves; }
    int getOctaveLayers() const override { return settings_.octaveLayers; }
    bool getExtended() const override { return extended_; }
    bool getUpright() const override { return upright_; }
    int getDescriptorOctaves() const override { return descriptorOctaves_; }
    int getDescriptorLayers() const override { return descriptorLayers_; }

  private:
    static void dropOutsideMask(const cv::Mat& maskSums, std::vector<cv::KeyPoint>& keypoints) {
        std::vector<cv::KeyPoint> kept;
        for (const auto& kp : keypoints)
            if (insidePixelMask(maskSums, kp)) kept.push_back(kp);
        keypoints.swap(kept);
    }

    // Assigns angles in parallel, each keypoint in its own slot, then drops the unusable ones in order.
    void orient(const cv::Mat& sums, cv::Size imageSize, std::vector<cv::KeyPoint>& keypoints) const {
        // Bytes rather than vector<bool>, whose packed bits would make neighbouring writes from
        // different threads race. Slots start at 0, so a keypoint skipped below counts as
        // unusable.
        std::vector<uchar> usable(keypoints.size(), 0);
        cv::parallel_for_(cv::Range(0, static_cast<int>(keypoints.size())), [&](const cv::Range& range) {
            for (int k = range.start; k < range.end; ++k) {
                cv::KeyPoint& kp = keypoints[k];
                // Provided keypoints can hold any values. The negated comparison rejects NaN as
                // well as zero and negative sizes; the finite checks catch infinities.
                if (!(kp.size > 0) || !std::isfinite(kp.size) || !std::isfinite(kp.pt.x) ||
                    !std::isfinite(kp.pt.y))
                    continue;
                if (upright_) {
                    kp.angle = kUprightAngle;
                    usable[k] = 1;
                } else {
                    usable[k] = orientation_.estimate(sums, imageSize, kp);
                }
            }
        });
        // Compacts in place: kept never exceeds k, so no unread keypoint is overwritten. Flags 1,
        // 0, 1 move the third keypoint to index 1 and leave two.
        size_t kept = 0;
        for (size_t k = 0; k < keypoints.size(); ++k)
            if (usable[k]) keypoints[kept++] = keypoints[k];
        keypoints.resize(kept);
    }

    // The largest scale sets how deep the pyramid goes, so it has to be known before any patch is
    // sampled. The pyramid is then built once and only read by the threads.
    cv::Mat describe(const cv::Mat& gray, const std::vector<cv::KeyPoint>& keypoints) const {
        float largest = 0.f;
        for (const auto& kp : keypoints) largest = std::max(largest, surf::keypointScale(kp.size));
        const surf::SamplingPyramid pyramid(gray, largest);
        cv::Mat rows(static_cast<int>(keypoints.size()), descriptor_.length(), CV_32F);
        cv::parallel_for_(cv::Range(0, rows.rows), [&](const cv::Range& range) {
            for (int k = range.start; k < range.end; ++k)
                descriptor_.describe(pyramid, keypoints[k], rows.ptr<float>(k));
        });
        return rows;
    }

    surf::DetectorSettings settings_;
    bool extended_;
    bool upright_;
    int descriptorOctaves_;
    int descriptorLayers_;
    surf::OrientationEstimator orientation_;
    surf::DescriptorExtractor descriptor_;
};

}  // namespace

cv::Ptr<Surf> Surf::create(double hessianThreshold, int nOctaves, int nOctaveLayers, bool extended,
                           bool upright, int descriptorOctaves, int descriptorLayers) {
    // One layer is the least that can work: ResponsePyramid builds up to two more than requested
    // and drops an octave with fewer than three, so 4 requested layers mean up to 6 filters per
    // octave.
    if (nOctaves < 1 || nOctaveLayers < 1)
        CV_Error(cv::Error::StsBadArg, "Surf: octaves and layers per octave must be at least 1, got " +
                                           std::to_string(nOctaves) + " and " +
                                           std::to_string(nOctaveLayers));
    surf::DetectorSettings settings;
    settings.hessianThreshold = hessianThreshold;
    settings.octaves = nOctaves;
    settings.octaveLayers = nOctaveLayers;
    return cv::makePtr<SurfImpl>(settings, extended, upright, descriptorOctaves, descriptorLayers);
}
