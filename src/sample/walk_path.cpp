#include "walk_path.h"

#include <algorithm>
#include <cmath>

namespace sample {
namespace {

// A stop-and-go walker walks this long, then stands this long.
constexpr double kGoSeconds = 1.6, kStopSeconds = 1.0;
// Leaving, the walker goes on this long past the edge before it turns back.
constexpr double kAwaySeconds = 1.0;
// Back and forth, it turns this share of the panorama's width inside the edges.
constexpr double kTurnMarginShare = 0.02;
constexpr double kLeaveStartShare = 0.3;

}  // namespace

WalkPath::WalkPath(SubjectPath kind, double startX, int direction, double low, double high, double speed)
    : kind_(kind),
      startX_(startX),
      direction_(direction < 0 ? -1 : 1),
      low_(low),
      high_(std::max(high, low)),
      speed_(speed) {}

double WalkPath::walkedBy(double seconds) const {
    if (kind_ != SubjectPath::StopAndGo) return speed_ * seconds;
    const double period = kGoSeconds + kStopSeconds;
    const double periods = std::floor(seconds / period);
    return speed_ * (periods * kGoSeconds + std::min(seconds - periods * period, kGoSeconds));
}

WalkPath::Place WalkPath::at(double seconds) const {
    Place place;
    place.walked = walkedBy(seconds);
    place.moving = walkedBy(seconds + 1e-3) > place.walked;
    if (kind_ == SubjectPath::Crossing) {
        place.x = startX_ + direction_ * place.walked;
        return place;
    }
    // Unfolded, the walk is a straight line over twice the range; folding it back gives the turns.
    const double span = high_ - low_;
    if (span <= 0) {
        place.x = low_;
        return place;
    }
    const double offset = startX_ - low_;
    const double start = direction_ > 0 ? offset : 2 * span - offset;
    const double unfolded = std::fmod(start + place.walked, 2 * span);
    place.x = low_ + (unfolded <= span ? unfolded : 2 * span - unfolded);
    return place;
}

WalkPath WalkPath::forSubject(const SceneOptions& options, double walkerWidth) {
    const double width = options.width, speed = options.subjectSpeed;
    const double low = walkerWidth / 2 + kTurnMarginShare * width;
    const double high = width - low;
    switch (options.path) {
        case SubjectPath::Crossing:
            return WalkPath(options.path, -walkerWidth / 2, 1, 0, 0, speed);
        case SubjectPath::LeaveAndReturn: {
            const double start = std::max(low, kLeaveStartShare * width);
            return WalkPath(options.path, start, 1, start, width + walkerWidth / 2 + speed * kAwaySeconds,
                            speed);
        }
        default:
            return WalkPath(options.path, low, 1, low, std::max(low, high), speed);
    }
}

WalkPath WalkPath::forPasserBy(const SceneOptions& options, double walkerWidth, double speed) {
    const double beyond = walkerWidth / 2 + speed * kAwaySeconds;
    const double high = options.width + beyond;
    return WalkPath(SubjectPath::BackAndForth, options.width + walkerWidth / 2, -1, -beyond, high, speed);
}

}  // namespace sample
