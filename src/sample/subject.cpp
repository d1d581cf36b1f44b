#include "subject.h"

#include <algorithm>
#include <cmath>

namespace sample {
namespace {

// Share of the panorama's width and height the body's box takes: 0.3 x 0.36 is 10.8% of the frame, inside
// the tracker's accepted band of 5% to 15% even with the few pixels the difference image adds on the
// trailing side.
constexpr double kWidthShare = 0.30, kHeightShare = 0.36;
constexpr double kPathRowShare = 0.55;  // the body centre's mean row
constexpr int kSpots = 24;
constexpr double kSpotRadiusMin = 0.03, kSpotRadiusMax = 0.05;  // of the body height
constexpr double kMinSpotRadius = 1.5;  // panorama pixels: survives the tracker's erosion
constexpr int kPlacementAttempts = 4000;
constexpr double kCornerShare = 0.1;  // corner radius, of the body height
// At the body's leading and trailing ends the rim is wide enough that the background uncovered behind the
// body was rim in both earlier frames (twice the step per frame), within limits that keep it a rim. Along
// the horizontal top and bottom edges, which leave no trace while moving sideways, it is a thin outline.
constexpr double kRimMinShare = 0.025;  // of the body height
constexpr double kRimMaxShare = 0.2;    // of the body width
constexpr double kRimSteps = 2.2;
const cv::Scalar kRimColour(28, 24, 22);

}  // namespace

Subject::Subject(cv::Size panoramaSize, int frames, unsigned seed)
    : frames_(frames), size_(kWidthShare * panoramaSize.width, kHeightShare * panoramaSize.height) {
    const double row = kPathRowShare * panoramaSize.height;
    start_ = cv::Point2d(size_.width / 2, row);
    end_ = cv::Point2d(panoramaSize.width - size_.width / 2, row);
    const double step = frames > 1 ? (end_.x - start_.x) / (frames - 1) : 0.0;
    rimWidth_ = std::clamp(kRimSteps * step, kRimMinShare * size_.height, kRimMaxShare * size_.width);
    outlineWidth_ = kRimMinShare * size_.height;
    cornerRadius_ = kCornerShare * size_.height;
    cv::RNG rng(0x50b1ec7ULL + 0x100000001b3ULL * seed);
    bodyColour_ = cv::Scalar(rng.uniform(95, 125), rng.uniform(105, 135), rng.uniform(115, 145));
    placeSpots(rng, spotScale(step));
}

double Subject::spotScale(double step) const {
    // A spot moving about its own size per frame leaves slivers and specks in the difference image; spots
    // either clearly larger than twice the step (two clean crescents each) or smaller than half of it (one
    // blob each) keep the count steady. Between the two, shrink the spots below half the step.
    const double meanRadius = (kSpotRadiusMin + kSpotRadiusMax) / 2 * size_.height;
    if (step <= 0.5 * meanRadius || step >= 2.5 * meanRadius) return 1.0;
    return std::max(0.4 * step, kMinSpotRadius) / meanRadius;
}

void Subject::placeSpots(cv::RNG& rng, double scale) {
    // Spots stay a diameter inside the rim and a radius apart, so their blobs stay separate from each other
    // and from the body's ends after the tracker's dilation.
    for (int attempt = 0; attempt < kPlacementAttempts && static_cast<int>(spots_.size()) < kSpots;
         ++attempt) {
        const double radius = rng.uniform(kSpotRadiusMin, kSpotRadiusMax) * size_.height * scale;
        const double reachX = size_.width / 2 - rimWidth_ - 2 * radius;
        const double reachY = size_.height / 2 - outlineWidth_ - 2 * radius;
        if (reachX <= 0 || reachY <= 0) continue;
        const cv::Point2d offset(rng.uniform(-reachX, reachX), rng.uniform(-reachY, reachY));
        const bool clear = std::none_of(spots_.begin(), spots_.end(), [&](const Spot& other) {
            return cv::norm(offset - other.offset) - radius - other.radius < 1.2 * radius;
        });
        if (!clear) continue;
        const bool dark = spots_.size() % 2 == 0;
        const cv::Scalar colour =
            dark ? cv::Scalar(rng.uniform(20, 50), rng.uniform(20, 50), rng.uniform(20, 60))
                 : cv::Scalar(rng.uniform(200, 245), rng.uniform(210, 250), rng.uniform(200, 250));
        spots_.push_back(Spot{offset, radius, colour});
    }
}

cv::Point2d Subject::centre(int frame) const {
    const double t = frames_ > 1 ? static_cast<double>(frame) / (frames_ - 1) : 0.5;
    return start_ * (1 - t) + end_ * t;
}

cv::Rect2d Subject::box(int frame) const {
    const cv::Point2d c = centre(frame);
    return cv::Rect2d(c.x - size_.width / 2, c.y - size_.height / 2, size_.width, size_.height);
}

cv::Rect2d Subject::footprint(int, cv::Point2d c) const {
    const double margin = 2.0;
    return cv::Rect2d(c.x - size_.width / 2 - margin, c.y - size_.height / 2 - margin,
                      size_.width + 2 * margin, size_.height + 2 * margin);
}

void Subject::render(const SceneRaster& raster, int, cv::Point2d c, cv::Mat& colour, cv::Mat& alpha) const {
    const cv::Rect2d body(c.x - size_.width / 2, c.y - size_.height / 2, size_.width, size_.height);
    const cv::Rect2d inner(body.x + rimWidth_, body.y + outlineWidth_, body.width - 2 * rimWidth_,
                           body.height - 2 * outlineWidth_);
    drawShape(alpha, raster, roundedRectangleShape(body, cornerRadius_, cv::Scalar(255)));
    drawShape(colour, raster, roundedRectangleShape(body, cornerRadius_, kRimColour));
    drawShape(colour, raster,
              roundedRectangleShape(inner, std::max(0.0, cornerRadius_ - outlineWidth_), bodyColour_));
    for (const Spot& spot : spots_) {
        drawShape(colour, raster,
                  ellipseShape(c + spot.offset, cv::Size2d(spot.radius, spot.radius), 0, spot.colour));
    }
}

}  // namespace sample
