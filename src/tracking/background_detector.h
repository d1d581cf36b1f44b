#pragma once

#include <opencv2/core.hpp>
#include <opencv2/video/background_segm.hpp>
#include <vector>

#include "tracking/subject_follower.h"

// Finds the subject to follow against a model of the static scene. Each frame is shrunk to a working size
// (about 0.15 megapixels), its overall brightness matched to the model's (so slow changes of the light do
// not count as movement), and compared with an adaptive per-pixel background model (OpenCV's MOG2, shadows
// ignored). Only the panorama's valid area counts: the black borders a stitcher leaves around its
// projection are not scene. The foreground is cleaned by morphology, cut into connected regions whose
// sizes are judged against the valid area, and handed to a SubjectFollower. When most of the picture
// changes at once (the stitcher recalibrated, the exposure jumped) the model starts afresh instead.
class BackgroundDetector {
  public:
    BackgroundDetector(cv::Size frameSize, double fps);

    // Feeds one colour frame (8-bit, three channels, the frame size). Returns true with the followed
    // subject's box, in frame pixels, when there is one on this frame.
    bool detect(const cv::Mat& frame, cv::Rect& box);

    // Every moving region kept on the last frame (the followed subject's pieces among them), in frame
    // pixels, in the order the foreground's regions were found.
    const std::vector<cv::Rect>& lastRegions() const { return lastRegions_; }

    // For the operator window: the cleaned foreground of the last frame at working size (255 = moving,
    // 64 = outside the valid area).
    cv::Mat foregroundView() const;

  private:
    void shrink(const cv::Mat& frame);
    void restart(const cv::Mat& small);
    void normaliseBrightness(cv::Mat& small) const;
    std::vector<SubjectFollower::Region> regionsOf(const cv::Mat& mask);
    cv::Rect toFrame(const cv::Rect& working) const;

    cv::Size frameSize_;
    int shrinkFactor_;
    double scale_;  // working size / frame size
    cv::Size workingSize_;
    double fps_;
    cv::Ptr<cv::BackgroundSubtractorMOG2> model_;
    SubjectFollower follower_;
    cv::Mat valid_;         // 255 where the panorama shows scene
    double validArea_ = 0;  // pixels at working size
    double referenceBrightness_ = 0;
    cv::Mat halves_[2], small_, raw_, foreground_, cleaned_;
    cv::Mat activity_;  // CV_32F: how often each pixel was foreground lately
    cv::Mat openKernel_, closeKernel_;
    cv::Mat labels_, stats_, centroids_;
    int framesSinceRestart_ = 0;
    std::vector<cv::Rect> lastRegions_;
};
