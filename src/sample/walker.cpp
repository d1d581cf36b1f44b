/*
 * Draws a walking person as a stack of flat shapes and gives its position, box and drawing area
 * for a frame. Distance walked along path_ drives both the leg swing and the rise of the body, so
 * the gait follows the ground covered and not the clock. To draw, render takes the pose for the
 * frame, has parts build the shapes from back to front around the given point, and paints each one
 * with a light factor from shade. Sizes are shares of height_, and colours and fabric patterns
 * derive from seed_, so equal arguments give the same figure.
 */
#include "walker.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "figure_canvas.h"
#include "seed_mixing.h"

namespace sample {
namespace {

// Body measures in units of the walker's height, rows counted from the top of the head.
constexpr double kBoxWidth = kWalkerWidthShare;
// Hip row plus leg length puts a straight leg's ankle at 0.99, just above the soles at 1.0; change
// them together.
constexpr double kHipRow = 0.50, kShoulderRow = 0.17, kLegLength = 0.49, kArmLength = 0.33;
// A full stride cycle (two steps) covers this many heights of ground; the legs swing this far.
constexpr double kStrideLength = 0.8;
// Radians to either side. At full swing an ankle is 0.49 * sin(0.42) = 0.20 heights from the hip,
// so a step spans 0.40 and two steps make up kStrideLength.
constexpr double kLegSwing = 0.42, kArmSwing = 0.32;
constexpr double kBob = 0.012;  // rise of the body between steps
// Fabric: folds and weave as shares of the colour, light falling from the upper left.
constexpr double kFoldSpacing = 0.07, kWeaveSpacing = 0.012;
constexpr float kFoldDepth = 0.11f, kWeaveDepth = 0.05f, kSideLight = 0.16f;

// Plain clothes and skin, blue-green-red.
const cv::Scalar kSkins[] = {{150, 175, 222}, {120, 150, 200}, {90, 120, 170}, {60, 85, 130}};
const cv::Scalar kHairs[] = {{25, 28, 32}, {40, 55, 80}, {70, 100, 140}, {150, 150, 150}};
const cv::Scalar kJackets[] = {{90, 50, 35},    {60, 95, 85},   {115, 115, 120}, {45, 55, 150},
                               {140, 170, 190}, {160, 110, 60}, {35, 35, 38}};
const cv::Scalar kTrousers[] = {{95, 65, 45}, {40, 38, 36}, {110, 150, 165}, {85, 85, 90}, {60, 70, 55}};
const cv::Scalar kShoes[] = {{20, 20, 22}, {40, 60, 90}, {200, 200, 205}};

// N comes from the array itself, so adding or removing a colour also changes which one existing
// seeds get.
template <std::size_t N>
const cv::Scalar& pick(const cv::Scalar (&palette)[N], std::uint32_t key) {
    return palette[key % N];
}

// Smooth lattice noise in [-1, 1]: bilinear between hashed lattice values with a smoothstep.
float valueNoise(std::uint32_t key, double x, double y) {
    const double fx = std::floor(x), fy = std::floor(y);
    // Coordinates are negative left of and above the body centre, and converting a negative double
    // straight to unsigned is undefined. Going through a signed integer makes -1 wrap to the
    // largest value, and ix + 1 then wraps to 0, so cells on both sides of zero still share their
    // lattice values.
    const auto ix = static_cast<std::uint32_t>(static_cast<std::int64_t>(fx));
    const auto iy = static_cast<std::uint32_t>(static_cast<std::int64_t>(fy));
    const double tx = x - fx, ty = y - fy;
    // These weights are flat at 0 and 1, so no crease shows along the lattice lines; a quarter of
    // the way across, the weight is 0.156.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double top = signedUnit(mixKey(key, ix, iy)) * (1 - sx) + signedUnit(mixKey(key, ix + 1, iy)) * sx;
    const double bottom =
        signedUnit(mixKey(key, ix, iy + 1)) * (1 - sx) + signedUnit(mixKey(key, ix + 1, iy + 1)) * sx;
    return static_cast<float>(top * (1 - sy) + bottom * sy);
}

cv::Scalar darker(const cv::Scalar& colour, double factor) { return colour * factor; }

}  // namespace

Walker::Walker(double height, double feetRow, WalkPath path, double fps, unsigned seed)
    : height_(height), feetRow_(feetRow), path_(path), fps_(fps), seed_(mixKey(seed, 0x3a1c3u)) {
    // Each choice mixes its own number into the seed. The parts use 10 to 17 and 20, so a new use
    // needs a number not yet taken unless it is meant to share a pattern.
    skin_ = pick(kSkins, mixKey(seed_, 1));
    hair_ = pick(kHairs, mixKey(seed_, 2));
    jacket_ = pick(kJackets, mixKey(seed_, 3));
    trousers_ = pick(kTrousers, mixKey(seed_, 4));
    shoes_ = pick(kShoes, mixKey(seed_, 5));
}

Walker::Pose Walker::poseAt(int frame) const {
    const double seconds = frame / fps_;
    const WalkPath::Place now = path_.at(seconds), soon = path_.at(seconds + 1 / fps_);
    Pose pose;
    // After 0.2 heights of ground, a quarter of the cycle, the sine is 1 and the swing is the full
    // 0.42. During a pause the distance stands still, so the legs freeze where they are.
    pose.stride = kLegSwing * std::sin(2 * CV_PI * now.walked / (kStrideLength * height_));
    pose.facing = soon.x < now.x ? -1 : 1;
    return pose;
}

cv::Point2d Walker::centre(int frame) const {
    const WalkPath::Place place = path_.at(frame / fps_);
    const double phase = 2 * CV_PI * place.walked / (kStrideLength * height_);
    // Doubling the phase gives one rise per step, between 0 and kBob of the height: at most 2.4
    // pixels for a walker of 200. It is subtracted because rows grow downwards.
    const double rise = kBob * height_ * (1 - std::cos(2 * phase)) / 2;
    return cv::Point2d(place.x, feetRow_ - height_ / 2 - rise);
}

// Follows the rise of the body but keeps its size whatever the limbs do.
cv::Rect2d Walker::box(int frame) const {
    const cv::Point2d c = centre(frame);
    return cv::Rect2d(c.x - kBoxWidth / 2 * height_, c.y - height_ / 2, kBoxWidth * height_, height_);
}

// One area serves every pose, so the frame is ignored. For a height of 100 it reaches 38 pixels to
// each side of the point, 54 above and 56 below.
cv::Rect2d Walker::footprint(int, cv::Point2d at) const {
    const double margin = 2.0;
    return cv::Rect2d(at.x - 0.36 * height_ - margin, at.y - 0.52 * height_ - margin,
                      0.72 * height_ + 2 * margin, 1.06 * height_ + 2 * margin);
}

// root is in panorama pixels, while the length and the two full widths are in heights. At angle 0
// the limb hangs straight down.
Walker::Part Walker::limb(cv::Point2d root, double length, double rootWidth, double endWidth, double angle,
                          const cv::Scalar& colour, Fabric fabric, std::uint32_t key) const {
    // A tapered quadrilateral hanging from `root`, turned by `angle` (positive swings towards +x).
    const cv::Point2d along(std::sin(angle), std::cos(angle)), across(along.y, -along.x);
    const cv::Point2d end = root + along * (length * height_);
    // Half widths, laid off to both sides of the axis; the corners then run round the outline
    // without crossing.
    const double r = rootWidth * height_ / 2, e = endWidth * height_ / 2;
    return Part{
        polygonShape({root - across * r, root + across * r, end + across * e, end - across * e}, colour),
        fabric, key};
}

std::vector<Walker::Part> Walker::parts(const Pose& pose, cv::Point2d at) const {
    const double h = height_;
    const int f = pose.facing;
    // x is not mirrored here, so offsets that depend on the walking direction carry the factor f
    // themselves. Row 0.5 falls on the given centre.
    const auto point = [&](double x, double row) {
        return cv::Point2d(at.x + x * h, at.y + (row - 0.5) * h);
    };
    const cv::Point2d hip = point(0, kHipRow), shoulder = point(-0.01 * f, kShoulderRow);
    // The arm swings against the leg on its own side, scaled to its smaller range: a stride of
    // 0.42 gives an arm angle of -0.32 when facing right.
    const double legAngle = f * pose.stride, armAngle = -f * pose.stride * kArmSwing / kLegSwing;
    // Finds the ankle with the same formula as the end of limb, which keeps the shoe on the leg;
    // the shoe is then shifted towards the toes.
    const auto foot = [&](double angle) {
        const cv::Point2d ankle = hip + cv::Point2d(std::sin(angle), std::cos(angle)) * (kLegLength * h);
        return Part{
            ellipseShape(ankle + cv::Point2d(0.035 * f * h, 0.004 * h), {0.048 * h, 0.02 * h}, 0, shoes_),
            Fabric::Cloth, mixKey(seed_, 20)};
    };
    std::vector<Part> out;
    // Far limbs first, in the shade of the body; then the body; then the near limbs.
    out.push_back(limb(shoulder, kArmLength, 0.055, 0.04, -armAngle, darker(jacket_, 0.8), Fabric::Cloth,
                       mixKey(seed_, 10)));
    out.push_back(limb(hip, kLegLength, 0.09, 0.055, -legAngle, darker(trousers_, 0.8), Fabric::Cloth,
                       mixKey(seed_, 11)));
    out.push_back(foot(-legAngle));
    out.push_back(
        Part{polygonShape({point(-0.095, 0.44), point(0.095, 0.44), point(0.1, 0.55), point(-0.1, 0.55)},
                          trousers_),
             Fabric::Cloth, mixKey(seed_, 12)});
    out.push_back(limb(hip, kLegLength, 0.09, 0.055, legAngle, trousers_, Fabric::Cloth, mixKey(seed_, 11)));
    out.push_back(foot(legAngle));
    out.push_back(
        Part{rectangleShape(cv::Rect2d(point(-0.022, 0.1), point(0.022, 0.17)), darker(skin_, 0.85)),
             Fabric::Skin, mixKey(seed_, 13)});
    // Comes after the trousers and the neck so that it covers the waist and the neck's lower end.
    out.push_back(Part{polygonShape({point(-0.105, 0.15), point(0.105, 0.15), point(0.12, 0.25),
                                     point(0.095, 0.5), point(-0.095, 0.5), point(-0.12, 0.25)},
                                    jacket_),
                       Fabric::Cloth, mixKey(seed_, 14)});
    out.push_back(Part{ellipseShape(point(0.008 * f, 0.07), {0.048 * h, 0.062 * h}, 0, skin_), Fabric::Skin,
                       mixKey(seed_, 15)});
    // Sits slightly higher and further back than the head, leaving the face uncovered on the
    // walking side.
    out.push_back(Part{ellipseShape(point(-0.008 * f, 0.048), {0.052 * h, 0.045 * h}, 0, hair_), Fabric::Hair,
                       mixKey(seed_, 16)});
    out.push_back(
        limb(shoulder, kArmLength, 0.055, 0.04, armAngle, jacket_, Fabric::Cloth, mixKey(seed_, 10)));
    const cv::Point2d hand =
        shoulder + cv::Point2d(std::sin(armAngle), std::cos(armAngle)) * (kArmLength * h);
    out.push_back(
        Part{ellipseShape(hand, {0.022 * h, 0.026 * h}, 0, skin_), Fabric::Skin, mixKey(seed_, 17)});
    return out;
}

// Returns a factor around 1, not a colour. The side light alone gives 1.16 at the left edge of the
// box and 0.84 at the right. Since local is measured from the body centre, the pattern travels
// with the figure.
float Walker::shade(const Part& part, cv::Point2d local) const {
    // local: offset from the walker's centre in heights.
    float light = 1.0f - kSideLight * static_cast<float>(local.x / (kBoxWidth / 2)) -
                  0.05f * static_cast<float>(local.y);
    switch (part.fabric) {
        case Fabric::Cloth:
            // Folds are stretched to twice their width in height. The changed key gives the weave
            // a lattice of its own, unrelated to the folds.
            light +=
                kFoldDepth * valueNoise(part.key, local.x / kFoldSpacing, local.y / (2 * kFoldSpacing)) +
                kWeaveDepth * valueNoise(part.key ^ 0x55u, local.x / kWeaveSpacing, local.y / kWeaveSpacing);
            break;
        case Fabric::Skin:
            light += 0.04f * valueNoise(part.key, local.x / 0.03, local.y / 0.03);
            break;
        case Fabric::Hair:
            // Cells far narrower than they are tall make the noise look like upright strands.
            light += 0.12f * valueNoise(part.key, local.x / 0.004, local.y / 0.03);
            break;
    }
    return std::max(0.0f, light);
}

void Walker::render(const SceneRaster& raster, int frame, cv::Point2d at, cv::Mat& colour,
                    cv::Mat& alpha) const {
    FigureCanvas canvas(raster);
    // Later parts go over earlier ones, so the order returned by parts must be kept.
    for (const Part& part : parts(poseAt(frame), at)) {
        canvas.paint(part.shape, [&](cv::Point2d point) {
            // Uses the same point that placed the parts, so shapes and fabric stay together
            // wherever the figure is drawn; the height must not be zero.
            return shade(part, cv::Point2d((point.x - at.x) / height_, (point.y - at.y) / height_));
        });
    }
    canvas.finish(colour, alpha);
}

}  // namespace sample
