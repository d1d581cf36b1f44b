/*
 * Decides frame by frame whether a moving subject is present. Each frame joins a window of three
 * grey images; their differences are masked, cleaned, thresholded and outlined, and the outlines'
 * number and common box decide. A detection feeds its box back as the search region for the next
 * frame, so results depend on the frames arriving in order.
 */
#include "differencing_chain.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace {
constexpr int kPaddingX = 120, kPaddingY = 50;
constexpr double kThreshold = 6;
constexpr int kMinContours = 15, kMaxContours = 100;
constexpr double kMinAreaShare = 0.05, kMaxAreaShare = 0.15;
constexpr int kResetAfter = 200;
}  // namespace

DifferencingChain::DifferencingChain(cv::Size frameSize) : size_(frameSize) {}

bool DifferencingChain::feed(const cv::Mat& frame) {
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_RGB2GRAY);
    grey_.push_back(grey);
    if (grey_.size() > 3) grey_.erase(grey_.begin());
    // The first two frames return here, before the miss counter or the last results change.
    if (grey_.size() < 3) return false;

    cv::Mat older, newer, difference;
    cv::absdiff(grey_[0], grey_[2], older);
    cv::absdiff(grey_[2], grey_[1], newer);
    // This ANDs bits and does not take the smaller value: differences of 8 and 7 give 0, although
    // both exceed the threshold.
    cv::bitwise_and(older, newer, difference);

    // No region yet: the frame less the padding; else the last detection's box padded and clipped.
    const cv::Rect frameRect(cv::Point(0, 0), size_);
    // The clip to the frame binds to the second case alone, so the first needs a frame larger than
    // 240 x 100 to leave any pixels.
    const cv::Rect maskRect =
        searchRegion_.empty()
            ? cv::Rect(kPaddingX, kPaddingY, size_.width - 2 * kPaddingX, size_.height - 2 * kPaddingY)
            : cv::Rect(cv::Point(searchRegion_.x - kPaddingX, searchRegion_.y - kPaddingY),
                       cv::Point(searchRegion_.br().x + kPaddingX, searchRegion_.br().y + kPaddingY)) &
                  frameRect;
    cv::Mat masked = cv::Mat::zeros(size_, CV_8UC1);
    difference(maskRect).copyTo(masked(maskRect));

    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2, 2));
    cv::Mat dilated, eroded, binary;
    cv::dilate(masked, dilated, kernel);
    cv::erode(dilated, eroded, kernel);
    cv::threshold(eroded, binary, kThreshold, 255, cv::THRESH_BINARY);

    std::vector<std::vector<cv::Point>> found;
    cv::findContours(binary, found, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    contours_ = static_cast<int>(found.size());
    // Starting from reversed extremes lets the first point set all four. With no contours, the max
    // calls below collapse the box to zero area.
    int left = size_.width, top = size_.height, right = 0, bottom = 0;
    for (const auto& contour : found) {
        for (const cv::Point& p : contour) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
    }
    box_ = cv::Rect(cv::Point(left, top), cv::Point(std::max(left, right), std::max(top, bottom)));
    const double area = static_cast<double>(box_.area()), frameArea = static_cast<double>(size_.area());
    // All bounds are exclusive: 16 to 99 contours pass, and in a 640 x 480 frame the box must
    // cover more than 15360 and less than 46080 pixels.
    const bool detected = contours_ > kMinContours && contours_ < kMaxContours &&
                          area > kMinAreaShare * frameArea && area < kMaxAreaShare * frameArea;
    if (detected) {
        searchRegion_ = box_;
        framesWithoutDetection_ = 0;
    } else if (++framesWithoutDetection_ > kResetAfter) {
        searchRegion_ = cv::Rect();
    }
    return detected;
}
