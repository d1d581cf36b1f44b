#include "tracking/background_detector.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

// The working size: about this many pixels, by an integer factor (the fast path of area averaging).
constexpr double kWorkingPixels = 160000;
// The background model: frames of history, and the squared distance (in variances) beyond which a pixel
// is foreground. MOG2 marks shadows 127 and foreground 255.
constexpr int kHistoryFrames = 500;
constexpr double kVarianceThreshold = 16;
// The share of the model's weight that is background. MOG2's own 0.9 makes anything that stays a tenth of
// the history background: a plain-coloured body moving slowly, or a walker pausing, would melt into the
// scene. At 0.7 a new colour must hold on for about 180 frames first, while water and leaves, whose few
// colours share the weight, still count as background.
constexpr double kBackgroundRatio = 0.7;
constexpr int kForeground = 255;
// Pixels at most this bright in every channel, in the first frame after a (re)start, are border.
constexpr int kBorderLevel = 6;
// A frame whose foreground covers more than this share of the valid area is a change of the whole picture.
constexpr double kGlobalChangeShare = 0.4;
// Frames after a (re)start in which the model is still learning the scene and reports nothing.
constexpr int kLearningFrames = 2;
// Region sizes as shares of the valid area.
constexpr double kMinRegionShare = 0.0006, kMaxRegionShare = 0.35;
// The foreground's pieces of one subject (head, body, legs) are joined across gaps of this share of the
// working width.
constexpr double kJoinShare = 0.02;
// How fast the activity map follows the foreground: its time constant in seconds.
constexpr double kActivitySeconds = 4;
constexpr int kOutsideView = 64;

int shrinkFactor(cv::Size frame) {
    return std::max(1, static_cast<int>(std::ceil(std::sqrt(frame.area() / kWorkingPixels))));
}

}  // namespace

BackgroundDetector::BackgroundDetector(cv::Size frameSize, double fps)
    : frameSize_(frameSize),
      shrinkFactor_(shrinkFactor(frameSize)),
      scale_(1.0 / shrinkFactor_),
      workingSize_(frameSize.width / shrinkFactor_, frameSize.height / shrinkFactor_),
      fps_(fps > 0 && fps < 1000 ? fps : 25),
      follower_(workingSize_, fps_) {
    openKernel_ = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    const int join = std::max(3, static_cast<int>(std::lround(kJoinShare * workingSize_.width)) | 1);
    // A rectangle: separable, so closing costs little whatever its size.
    closeKernel_ = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(join, join));
}

void BackgroundDetector::restart(const cv::Mat& small) {
    model_ = cv::createBackgroundSubtractorMOG2(kHistoryFrames, kVarianceThreshold, true);
    model_->setBackgroundRatio(kBackgroundRatio);
    cv::Mat brightest;
    cv::Mat channels[3];
    cv::split(small, channels);
    cv::max(channels[0], channels[1], brightest);
    cv::max(brightest, channels[2], brightest);
    cv::threshold(brightest, valid_, kBorderLevel, 255, cv::THRESH_BINARY);
    // The border's edge is blurred by the warp and the codec: keep clear of it.
    cv::erode(valid_, valid_, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    validArea_ = std::max(1, cv::countNonZero(valid_));
    referenceBrightness_ =
        cv::mean(small, valid_)[0] + cv::mean(small, valid_)[1] + cv::mean(small, valid_)[2];
    activity_ = cv::Mat::zeros(workingSize_, CV_32F);
    framesSinceRestart_ = 0;
    follower_.drop();
}

void BackgroundDetector::normaliseBrightness(cv::Mat& small) const {
    // The subject moves the mean a little; the light moves all of it.
    const cv::Scalar mean = cv::mean(small, valid_);
    const double brightness = mean[0] + mean[1] + mean[2];
    if (brightness <= 0 || referenceBrightness_ <= 0) return;
    const double gain = referenceBrightness_ / brightness;
    if (std::abs(gain - 1) > 0.005) small.convertTo(small, CV_8UC3, gain);
}

std::vector<SubjectFollower::Region> BackgroundDetector::regionsOf(const cv::Mat& mask) {
    std::vector<SubjectFollower::Region> regions;
    const int count = cv::connectedComponentsWithStats(mask, labels_, stats_, centroids_, 8, CV_32S);
    for (int label = 1; label < count; ++label) {
        const int* stat = stats_.ptr<int>(label);
        const double area = stat[cv::CC_STAT_AREA];
        if (area < kMinRegionShare * validArea_ || area > kMaxRegionShare * validArea_) continue;
        const cv::Rect box(stat[cv::CC_STAT_LEFT], stat[cv::CC_STAT_TOP], stat[cv::CC_STAT_WIDTH],
                           stat[cv::CC_STAT_HEIGHT]);
        cv::Mat inside = labels_(box) == label;
        const double clutter = cv::mean(activity_(box), inside)[0];
        regions.push_back({box, area, clutter});
    }
    return regions;
}

void BackgroundDetector::shrink(const cv::Mat& frame) {
    // Halving with linear interpolation averages each 2 x 2 block exactly, at a third of the cost of one
    // area resize by the whole factor.
    const cv::Mat* from = &frame;
    int step = 0;
    for (int factor = shrinkFactor_; factor % 2 == 0; factor /= 2, ++step) {
        cv::Mat& half = halves_[step % 2];
        cv::resize(*from, half, cv::Size(from->cols / 2, from->rows / 2), 0, 0, cv::INTER_LINEAR);
        from = &half;
    }
    if (from->size() == workingSize_) {
        from->copyTo(small_);
    } else {
        cv::resize(*from, small_, workingSize_, 0, 0, cv::INTER_AREA);
    }
}

bool BackgroundDetector::detect(const cv::Mat& frame, cv::Rect& box) {
    lastRegions_.clear();
    shrink(frame);
    if (!model_) restart(small_);
    normaliseBrightness(small_);
    model_->apply(small_, raw_);
    cv::compare(raw_, kForeground, foreground_, cv::CMP_EQ);
    foreground_.setTo(0, ~valid_);
    if (framesSinceRestart_ > 0 && cv::countNonZero(foreground_) > kGlobalChangeShare * validArea_) {
        restart(small_);
        model_->apply(small_, raw_, 1.0);
        foreground_.setTo(0);
    }
    ++framesSinceRestart_;
    cv::morphologyEx(foreground_, cleaned_, cv::MORPH_OPEN, openKernel_);
    cv::morphologyEx(cleaned_, cleaned_, cv::MORPH_CLOSE, closeKernel_);
    cv::Mat moving;
    cleaned_.convertTo(moving, CV_32F, 1.0 / 255);
    cv::accumulateWeighted(moving, activity_, 1.0 / (kActivitySeconds * fps_));
    if (framesSinceRestart_ <= kLearningFrames) return false;

    const std::vector<SubjectFollower::Region> regions = regionsOf(cleaned_);
    for (const SubjectFollower::Region& region : regions) lastRegions_.push_back(toFrame(region.box));
    cv::Rect found;
    if (!follower_.follow(regions, found)) return false;
    box = toFrame(found);
    return !box.empty();
}

cv::Rect BackgroundDetector::toFrame(const cv::Rect& working) const {
    const double up = 1 / scale_;
    return cv::Rect(cv::Point(static_cast<int>(working.x * up), static_cast<int>(working.y * up)),
                    cv::Size(static_cast<int>(working.width * up), static_cast<int>(working.height * up))) &
           cv::Rect(cv::Point(0, 0), frameSize_);
}

cv::Mat BackgroundDetector::foregroundView() const {
    cv::Mat view = cleaned_.clone();
    if (!valid_.empty()) view.setTo(kOutsideView, ~valid_ & (view == 0));
    return view;
}
