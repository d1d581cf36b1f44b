#include "tracking/subject_follower.h"

#include <algorithm>
#include <cmath>

namespace {

// A new subject must be seen on this many consecutive frames, each time near where it was.
constexpr int kFramesToConfirm = 3;
// Over a gap the prediction is reported this long, and the subject kept in mind this long (seconds).
constexpr double kBridgedSeconds = 0.4, kRememberedSeconds = 1.5;
// The followed subject is the region whose centre lies within this many widths and heights of the
// prediction (the reach grows while the subject is not seen), with the pieces near it (within this share
// of its size) that do not make it much larger.
constexpr double kPartMargin = 0.2, kPieceWidening = 1.3, kPieceHeightening = 1.6;
constexpr double kGateWidths = 1.0, kGateHeights = 0.5, kGateGrowthPerFrame = 0.1;
// Pieces that together are this much wider or taller than the subject are more than the subject (another
// one crossing it): the subject's own size stands in for them.
constexpr double kMergedSize = 1.4;
// A region this many times the followed subject's area that moves elsewhere this long takes over.
constexpr double kLargerArea = 2.0;
constexpr double kLargerSeconds = 0.5;
// Regions moving most of the time (water, leaves) are not taken on as a new subject.
constexpr double kMaxClutter = 0.45;
constexpr double kSizeSmoothing = 0.3;

cv::Point2d centreOf(const cv::Rect& box) { return {box.x + box.width / 2.0, box.y + box.height / 2.0}; }

cv::Rect boxAround(cv::Point2d centre, cv::Size2d size) {
    return cv::Rect(
        cv::Point(static_cast<int>(std::lround(centre.x - size.width / 2)),
                  static_cast<int>(std::lround(centre.y - size.height / 2))),
        cv::Size(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))));
}

}  // namespace

SubjectFollower::SubjectFollower(cv::Size frameSize, double fps)
    : frameSize_(frameSize), fps_(fps > 0 ? fps : 25), motion_(4, 2, 0, CV_64F) {
    // State x, y, vx, vy (pixels, pixels per frame); measured x, y.
    motion_.transitionMatrix = (cv::Mat_<double>(4, 4) << 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1);
    motion_.measurementMatrix = (cv::Mat_<double>(2, 4) << 1, 0, 0, 0, 0, 1, 0, 0);
}

void SubjectFollower::drop() {
    state_ = State::Searching;
    seenFrames_ = missedFrames_ = largerFrames_ = 0;
}

void SubjectFollower::start(const cv::Rect& box, double area) {
    const double scale = std::max(box.width, box.height);
    cv::setIdentity(motion_.processNoiseCov, cv::Scalar::all(std::pow(0.03 * scale, 2)));
    motion_.processNoiseCov.at<double>(2, 2) = motion_.processNoiseCov.at<double>(3, 3) =
        std::pow(0.05 * scale, 2);
    cv::setIdentity(motion_.measurementNoiseCov, cv::Scalar::all(std::pow(0.08 * scale, 2)));
    cv::setIdentity(motion_.errorCovPost, cv::Scalar::all(std::pow(0.2 * scale, 2)));
    const cv::Point2d centre = centreOf(box);
    const cv::Point2d velocity = centre - centreOf(candidate_);
    followedArea_ = area;
    motion_.statePost = (cv::Mat_<double>(4, 1) << centre.x, centre.y, velocity.x, velocity.y);
    size_ = cv::Size2d(box.width, box.height);
    lastWidth_ = box.width;
    centre_ = centre;
    state_ = State::Following;
    missedFrames_ = largerFrames_ = 0;
}

cv::Rect SubjectFollower::predictedBox() const { return boxAround(centre_, size_); }

bool SubjectFollower::searchForSubject(const std::vector<Region>& regions) {
    const Region* best = nullptr;
    for (const Region& region : regions) {
        if (region.clutter > kMaxClutter) continue;
        if (!best || region.area * (1 - region.clutter) > best->area * (1 - best->clutter)) best = &region;
    }
    if (!best) {
        state_ = State::Searching;
        seenFrames_ = 0;
        return false;
    }
    const double reach = std::max(candidate_.width, candidate_.height);
    const bool continues =
        state_ == State::Tentative && cv::norm(centreOf(best->box) - centreOf(candidate_)) < reach;
    seenFrames_ = continues ? seenFrames_ + 1 : 1;
    state_ = State::Tentative;
    if (seenFrames_ >= kFramesToConfirm) {
        start(best->box, best->area);
        candidate_ = best->box;
        return true;
    }
    candidate_ = best->box;
    return false;
}

bool SubjectFollower::measure(const std::vector<Region>& regions, Measurement& measured) const {
    const cv::Rect predicted = predictedBox();
    const double grow = 1 + kGateGrowthPerFrame * missedFrames_;
    const cv::Size2d reach(kGateWidths * size_.width * grow, kGateHeights * size_.height * grow);
    // The main piece: the region overlapping the expected box most, else the nearest one within reach.
    const Region* main = nullptr;
    double best = 0;
    for (const Region& region : regions) {
        const cv::Point2d offset = centreOf(region.box) - centre_;
        if (std::abs(offset.x) > reach.width || std::abs(offset.y) > reach.height) continue;
        const double overlap = (region.box & predicted).area();
        const double score = overlap > 0 ? overlap : -cv::norm(offset);
        if (!main || score > best) {
            main = &region;
            best = score;
        }
    }
    if (!main) return false;
    // Other pieces of the same subject (a head, a leg the background model split off) touch the main
    // piece's neighbourhood and keep the whole about the subject's size.
    const int padX = static_cast<int>(kPartMargin * size_.width),
              padY = static_cast<int>(kPartMargin * size_.height);
    const cv::Rect near(main->box.x - padX, main->box.y - padY, main->box.width + 2 * padX,
                        main->box.height + 2 * padY);
    cv::Rect joined = main->box;
    double area = main->area;
    for (const Region& region : regions) {
        if (&region == main || (region.box & near).area() == 0) continue;
        const cv::Rect grown = joined | region.box;
        if (grown.width > kPieceWidening * size_.width || grown.height > kPieceHeightening * size_.height) {
            continue;
        }
        joined = grown;
        area += region.area;
    }
    measured = {joined, area, true};
    // A sudden widening is someone else joining the subject (a subject entering the view widens a little
    // per frame): keep the subject's own width, in the joined region, where the subject is expected.
    if (joined.width <= kMergedSize * lastWidth_) return true;
    const double half = size_.width / 2;
    const double x = std::clamp(centre_.x, joined.x + half, std::max(joined.x + half, joined.br().x - half));
    measured = {cv::Rect(static_cast<int>(std::lround(x - half)), joined.y,
                         static_cast<int>(std::lround(size_.width)), joined.height),
                followedArea_, false};
    return true;
}

void SubjectFollower::watchForLargerSubject(const std::vector<Region>& regions, const cv::Rect& followed) {
    const Region* larger = nullptr;
    for (const Region& region : regions) {
        if ((region.box & followed).area() > 0 || region.clutter > kMaxClutter) continue;
        if (region.area > kLargerArea * size_.area() * 0.5 && (!larger || region.area > larger->area))
            larger = &region;
    }
    if (!larger) {
        largerFrames_ = 0;
        return;
    }
    const double reach = std::max(candidate_.width, candidate_.height);
    largerFrames_ = largerFrames_ > 0 && cv::norm(centreOf(larger->box) - centreOf(candidate_)) < reach
                        ? largerFrames_ + 1
                        : 1;
    candidate_ = larger->box;
    if (largerFrames_ >= kLargerSeconds * fps_) start(larger->box, larger->area);
}

bool SubjectFollower::follow(const std::vector<Region>& regions, cv::Rect& box) {
    if (state_ != State::Following) {
        if (!searchForSubject(regions)) return false;
        box = predictedBox();
        return true;
    }
    const cv::Mat prediction = motion_.predict();
    centre_ = cv::Point2d(prediction.at<double>(0), prediction.at<double>(1));
    Measurement measured;
    if (measure(regions, measured)) {
        const cv::Point2d seen = centreOf(measured.box);
        const cv::Mat corrected = motion_.correct((cv::Mat_<double>(2, 1) << seen.x, seen.y));
        centre_ = cv::Point2d(corrected.at<double>(0), corrected.at<double>(1));
        if (measured.alone) {
            followedArea_ = followedArea_ * (1 - kSizeSmoothing) + measured.area * kSizeSmoothing;
            lastWidth_ = measured.box.width;
        }
        size_ = size_ * (1 - kSizeSmoothing) +
                cv::Size2d(measured.box.width, measured.box.height) * kSizeSmoothing;
        missedFrames_ = 0;
    } else {
        // Unseen, the subject is expected to stop rather than run on.
        motion_.statePost.at<double>(2) *= 0.8;
        motion_.statePost.at<double>(3) *= 0.8;
        motion_.errorCovPost = motion_.errorCovPre.clone();
        ++missedFrames_;
        if (missedFrames_ > kRememberedSeconds * fps_) {
            drop();
            return false;
        }
    }
    box = predictedBox();
    watchForLargerSubject(regions, box);
    if (state_ == State::Following && missedFrames_ == 0) box = predictedBox();
    // A gap is bridged only while the subject is expected inside the picture: one that walked out is gone.
    const bool inView =
        cv::Rect(cv::Point(0, 0), frameSize_).contains(cv::Point(cvRound(centre_.x), cvRound(centre_.y)));
    return missedFrames_ == 0 || (inView && missedFrames_ <= kBridgedSeconds * fps_);
}
