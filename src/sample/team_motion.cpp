#include "team_motion.h"

#include <algorithm>
#include <cmath>

namespace sample {
namespace {

constexpr double kHalfLength = Pitch::kLength / 2, kHalfWidth = Pitch::kWidth / 2;
// The groups' places along the pitch relative to the play, metres, and how far a player's place lies
// from its group's.
constexpr double kGroupOffsets[] = {-11, 0, 10};
constexpr double kGroupReach = 4;
// Players' places across the pitch lie within this many metres of its middle.
constexpr double kHomeReach = 26;
// Players keep this far inside the touchlines and the goal lines, and this far inside the view's edges.
constexpr double kTouchlineMargin = 1, kGoalLineMargin = 1.5, kViewMargin = 1.2;
constexpr double kMinSprint = 6.5, kMaxSprint = 8.5;  // metres per second
// A pass: the ball stays with a player this long, then travels this long to the next.
constexpr double kMinHold = 1.0, kMaxHold = 2.5, kMinPass = 0.4, kMaxPass = 0.9;
constexpr int kReceivers = 5;        // the next holder is one of the players this near the play
constexpr double kBallAhead = 0.45;  // metres in front of the holder's feet
constexpr double kStillSpeed = 0.3;  // metres per second: slower than this keeps the facing

double sine(double amplitude, double period, double phase, double seconds) {
    return amplitude * std::sin(2 * CV_PI * seconds / period + phase);
}

}  // namespace

// One player's place in the play and the ways it runs about it.
struct TeamMotion::Runner {
    cv::Point2d home;  // x relative to the play, depth on the pitch
    double delay;      // seconds behind the play
    double wanderX[2], periodX[2], phaseX[2];
    double wanderDepth, periodDepth, phaseDepth;
    double sprint;
};

TeamMotion::TeamMotion(const SceneOptions& options, const Pitch& pitch)
    : fps_(options.fps), frames_(options.frames) {
    cv::RNG rng(0x7ea3a11ULL + 0x9e3779b97f4a7c15ULL * options.seed);
    swingX_[0] = rng.uniform(22.0, 30.0);
    periodX_[0] = rng.uniform(28.0, 40.0);
    swingX_[1] = rng.uniform(6.0, 10.0);
    periodX_[1] = rng.uniform(9.0, 14.0);
    for (double& phase : phaseX_) phase = rng.uniform(0.0, 2 * CV_PI);
    swingDepth_ = rng.uniform(6.0, 10.0);
    periodDepth_ = rng.uniform(18.0, 28.0);
    phaseDepth_ = rng.uniform(0.0, 2 * CV_PI);

    std::vector<Runner> runners;
    for (int i = 0; i < options.players; ++i) {
        Runner runner;
        // Spread over the pitch's width, most of them nearer its middle than the touchlines.
        const double across = rng.uniform(-1.0, 1.0) + rng.uniform(-1.0, 1.0);
        runner.home = cv::Point2d(kGroupOffsets[i % 3] + rng.uniform(-kGroupReach, kGroupReach),
                                  kHalfWidth + kHomeReach * across / 2);
        runner.delay = rng.uniform(0.0, 1.2);
        for (int k = 0; k < 2; ++k) {
            runner.wanderX[k] = rng.uniform(1.0, 3.5);
            runner.periodX[k] = rng.uniform(2.5, 8.0);
            runner.phaseX[k] = rng.uniform(0.0, 2 * CV_PI);
        }
        runner.wanderDepth = rng.uniform(1.5, 4.0);
        runner.periodDepth = rng.uniform(3.0, 9.0);
        runner.phaseDepth = rng.uniform(0.0, 2 * CV_PI);
        runner.sprint = rng.uniform(kMinSprint, kMaxSprint);
        runners.push_back(runner);
    }
    runPlayers(runners, pitch);
    passBall(rng);
}

cv::Point2d TeamMotion::play(double seconds) const {
    double x = 0;
    for (int k = 0; k < 2; ++k) x += sine(swingX_[k], periodX_[k], phaseX_[k], seconds);
    return cv::Point2d(std::clamp(x, -kHalfLength + 12, kHalfLength - 12),
                       kHalfWidth + sine(swingDepth_, periodDepth_, phaseDepth_, seconds));
}

void TeamMotion::runPlayers(const std::vector<Runner>& runners, const Pitch& pitch) {
    const double step = 1 / fps_;
    for (const Runner& runner : runners) {
        std::vector<Place> places;
        places.reserve(frames_);
        for (int frame = 0; frame < frames_; ++frame) {
            const double seconds = frame * step;
            const cv::Point2d centre = play(seconds - runner.delay);
            cv::Point2d target(centre.x + runner.home.x, centre.y - kHalfWidth + runner.home.y);
            for (int k = 0; k < 2; ++k)
                target.x += sine(runner.wanderX[k], runner.periodX[k], runner.phaseX[k], seconds);
            target.y += sine(runner.wanderDepth, runner.periodDepth, runner.phaseDepth, seconds);
            target.y = std::clamp(target.y, kTouchlineMargin, Pitch::kWidth - kTouchlineMargin);
            const double reach =
                std::min(kHalfLength - kGoalLineMargin, pitch.halfWidthInView(target.y) - kViewMargin);
            target.x = std::clamp(target.x, -reach, reach);
            if (places.empty()) {
                places.push_back({target, 0, target.x >= 0 ? -1 : 1});
                continue;
            }
            const Place& last = places.back();
            cv::Point2d move = target - last.ground;
            const double length = std::hypot(move.x, move.y), limit = runner.sprint * step;
            if (length > limit) move *= limit / length;
            const double moved = std::min(length, limit);
            const int facing = std::abs(move.x) > kStillSpeed * step ? (move.x > 0 ? 1 : -1) : last.facing;
            places.push_back({last.ground + move, last.run + moved, facing});
        }
        places_.push_back(std::move(places));
    }
}

void TeamMotion::passBall(cv::RNG& rng) {
    ball_.assign(frames_, cv::Point2d(0, kHalfWidth));
    if (places_.empty()) return;
    const auto nearPlay = [&](int frame, int except) {
        std::vector<std::pair<double, int>> byDistance;
        const cv::Point2d centre = play(frame / fps_);
        for (int i = 0; i < players(); ++i) {
            if (i != except) byDistance.emplace_back(cv::norm(player(i, frame).ground - centre), i);
        }
        std::sort(byDistance.begin(), byDistance.end());
        const int choices = std::min(kReceivers, static_cast<int>(byDistance.size()));
        return choices == 0 ? except : byDistance[rng.uniform(0, choices)].second;
    };
    const auto atFeet = [&](int holder, int frame) {
        const Place& place = player(holder, frame);
        return place.ground + cv::Point2d(kBallAhead * place.facing, 0.1);
    };
    int holder = nearPlay(0, -1);
    int frame = 0;
    while (frame < frames_) {
        const int holdEnd =
            std::min(frames_, frame + std::max(1, static_cast<int>(rng.uniform(kMinHold, kMaxHold) * fps_)));
        for (; frame < holdEnd; ++frame) ball_[frame] = atFeet(holder, frame);
        if (frame >= frames_) break;
        const int passFrames = std::max(1, static_cast<int>(rng.uniform(kMinPass, kMaxPass) * fps_));
        const int receiver = nearPlay(std::min(frames_ - 1, frame + passFrames), holder);
        const cv::Point2d from = ball_[frame - 1];
        const int arrival = std::min(frames_ - 1, frame + passFrames);
        const cv::Point2d to = atFeet(receiver, arrival);
        for (int k = 1; frame < frames_ && k <= passFrames; ++k, ++frame) {
            const double t = static_cast<double>(k) / passFrames;
            ball_[frame] = from * (1 - t) + to * t;
        }
        holder = receiver;
    }
}

}  // namespace sample
