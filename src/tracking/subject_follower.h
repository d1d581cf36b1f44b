#pragma once

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>
#include <vector>

// Follows one subject through a sequence of candidate regions (the moving regions a detector found in
// each frame), with a constant-velocity motion model. A new subject is taken on only after it has moved
// consistently for a few frames; once followed, only regions near where the model expects it count, so
// that other movement elsewhere (water, leaves, a second passer-by) cannot pull the track away, and a short
// occlusion is bridged by the model's prediction. A clearly larger subject that keeps moving elsewhere
// takes the track over.
class SubjectFollower {
  public:
    struct Region {
        cv::Rect box;
        double area;     // pixels of the region itself
        double clutter;  // 0..1: how often its pixels were moving lately (high for water and leaves)
    };

    // frameSize: the coordinates the regions are given in; fps: frames per second of the video.
    SubjectFollower(cv::Size frameSize, double fps);

    // Takes one frame's regions. Returns true with the subject's box when one is followed and was seen
    // (or is bridged over a short gap) on this frame.
    bool follow(const std::vector<Region>& regions, cv::Rect& box);
    // Forgets the subject (after a change of the whole picture).
    void drop();

  private:
    enum class State { Searching, Tentative, Following };

    bool searchForSubject(const std::vector<Region>& regions);
    struct Measurement {
        cv::Rect box;
        double area;
        bool alone;  // false when another subject is joined to it and only its position can be told
    };
    bool measure(const std::vector<Region>& regions, Measurement& measured) const;
    void watchForLargerSubject(const std::vector<Region>& regions, const cv::Rect& followed);
    void start(const cv::Rect& box, double area);
    cv::Rect predictedBox() const;

    cv::Size frameSize_;
    double fps_;
    State state_ = State::Searching;
    cv::KalmanFilter motion_;
    cv::Size2d size_;
    double followedArea_ = 0;
    double lastWidth_ = 0;  // of the last measurement of the subject alone
    cv::Point2d centre_;
    int seenFrames_ = 0;    // consecutive frames a tentative subject was seen
    int missedFrames_ = 0;  // consecutive frames the followed subject was not seen
    cv::Rect candidate_;    // the tentative subject's last box, or the larger subject's
    int largerFrames_ = 0;
};
