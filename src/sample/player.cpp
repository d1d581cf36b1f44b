/*
 * Draws a player as a stack of flat shapes, posed afresh from motion_ for the frame asked for, so
 * frames can be drawn in any order. The constructor fixes the colours. After that heightAt() sets
 * the scale which box(), footprint(), parts() and render() share. box() stands the figure on its
 * ground point, while footprint(), parts() and render() take the point `at` as the middle of the
 * body, the one centre() returns, so the same pose can be drawn at another place. parts() lists
 * the shapes from back to front and render() must paint them in that order.
 */
#include "player.h"

#include <cmath>

#include "figure_canvas.h"
#include "seed_mixing.h"

namespace sample {
namespace {

// Body measures in units of the player's height, rows counted from the top of the head.
constexpr double kShoulderRow = 0.17, kHipRow = 0.52, kThigh = 0.25, kShin = 0.24;
constexpr double kUpperArm = 0.15, kForearm = 0.14;
// One stride cycle (two steps) covers this many metres; legs and arms swing this far, radians.
constexpr double kStrideMetres = 3.2, kLegSwing = 0.6, kArmSwing = 0.75, kElbowBend = 1.3;
constexpr double kLean = 0.08;  // the body leans forward when running, radians

// Two teams' kits, blue-green-red: shirt, shorts, socks.
const cv::Scalar kKits[2][3] = {{{40, 40, 190}, {225, 228, 230}, {40, 40, 190}},
                                {{40, 190, 225}, {90, 45, 25}, {40, 190, 225}}};
const cv::Scalar kSkins[] = {{150, 175, 222}, {120, 150, 200}, {90, 120, 170}, {60, 85, 130}};
const cv::Scalar kHairs[] = {{25, 28, 32}, {40, 55, 80}, {70, 100, 140}, {20, 20, 20}};
const cv::Scalar kBoots[] = {{20, 20, 22}, {230, 230, 235}, {30, 30, 200}};

template <std::size_t N>
const cv::Scalar& pick(const cv::Scalar (&palette)[N], std::uint32_t key) {
    // N comes from the array itself, so palettes may differ in length: key 10 picks entry 2 of
    // four but entry 1 of three. Adding a colour changes what existing seeds pick.
    return palette[key % N];
}

// A tapered limb from `root`, `length` heights long, turned by `angle` (positive swings towards +x).
SceneShape limb(cv::Point2d root, double height, double length, double rootWidth, double endWidth,
                double angle, const cv::Scalar& colour, cv::Point2d* end = nullptr) {
    // The y axis points down, so angle 0 gives along = (0, 1), a limb hanging straight down, and
    // across = (1, 0).
    const cv::Point2d along(std::sin(angle), std::cos(angle)), across(along.y, -along.x);
    const cv::Point2d tip = root + along * (length * height);
    if (end) *end = tip;
    const double r = rootWidth * height / 2, e = endWidth * height / 2;
    // The corners go round the outline; swapping the last two would make the sides cross.
    return polygonShape({root - across * r, root + across * r, tip + across * e, tip - across * e}, colour);
}

}  // namespace

Player::Player(std::shared_ptr<const TeamMotion> motion, const Pitch& pitch, int index, unsigned seed)
    : motion_(std::move(motion)), pitch_(pitch), index_(index) {
    // The look depends on seed and index alone, so a player keeps it whenever the scene is built
    // again.
    const std::uint32_t key = mixKey(seed, 0x91a7e4u, static_cast<std::uint32_t>(index));
    const cv::Scalar(&kit)[3] = kKits[motion_->team(index)];
    shirt_ = kit[0];
    shorts_ = kit[1];
    socks_ = kit[2];
    // Each palette gets its own key. With one shared key, skin and hair, both four long, would be
    // tied together entry by entry.
    skin_ = pick(kSkins, mixKey(key, 1));
    hair_ = pick(kHairs, mixKey(key, 2));
    boots_ = pick(kBoots, mixKey(key, 3));
}

double Player::heightAt(int frame) const {
    return Pitch::kPlayerHeight * pitch_.pixelsPerMetre(motion_->player(index_, frame).ground.y);
}

// The ground point is the middle of the bottom edge: feet at (300, 200) and a height of 100 give a
// box from y 100 to 200.
cv::Rect2d Player::box(int frame) const {
    const cv::Point2d feet = pitch_.toPanorama(motion_->player(index_, frame).ground);
    const double height = heightAt(frame), width = Pitch::kPlayerWidthShare * height;
    return cv::Rect2d(feet.x - width / 2, feet.y - height, width, height);
}

cv::Point2d Player::centre(int frame) const {
    const cv::Rect2d body = box(frame);
    return cv::Point2d(body.x + body.width / 2, body.y + body.height / 2);
}

// Wider than box(), because swung limbs reach out of it. A height of 100 gives 104 by 114 pixels
// around `at`; what is drawn has to stay inside.
cv::Rect2d Player::footprint(int frame, cv::Point2d at) const {
    const double height = heightAt(frame), margin = 2.0;
    return cv::Rect2d(at.x - 0.5 * height - margin, at.y - 0.55 * height - margin, height + 2 * margin,
                      1.1 * height + 2 * margin);
}

std::vector<Player::Part> Player::parts(int frame, cv::Point2d at) const {
    const TeamMotion::Place& place = motion_->player(index_, frame);
    const double h = heightAt(frame);
    const int f = place.facing;
    // The stride follows the distance run, not the frame number, so a player who stands still
    // holds the pose. At 0.8 m, a quarter of a cycle, the near thigh is at its foremost 0.6
    // radians.
    const double phase = 2 * CV_PI * place.run / kStrideMetres;
    // Rows from the top of the head; the upper body leans into the run.
    const auto point = [&](double x, double row) {
        // `at` is row 0.5. The lean is nil at the hip and grows upwards, to 0.08 * 0.52 = 0.042
        // heights at the top of the head.
        return cv::Point2d(at.x + (x + f * kLean * (kHipRow - row)) * h, at.y + (row - 0.5) * h);
    };
    const cv::Point2d hip = point(0, kHipRow), shoulder = point(-0.01 * f, kShoulderRow);
    std::vector<Part> out;
    const auto leg = [&](double swing, double shade) {
        // Facing flips the sign of the angles and so mirrors the pose. The shin trails the thigh
        // by 0.25 to 0.85 radians, so the knee never bends the wrong way.
        const double thigh = f * kLegSwing * std::sin(swing);
        // The knee bends most while the leg swings through, least as the foot lands.
        const double shin = thigh - f * (0.25 + 0.6 * (1 - std::cos(swing + 0.5)) / 2);
        cv::Point2d knee, ankle;
        // limb() fills in the knee, which the shin starts from, and then the ankle for the boot;
        // the order of these calls matters.
        out.push_back({limb(hip, h, kThigh, 0.095, 0.07, thigh, shorts_ * shade, &knee), true});
        out.push_back({limb(knee, h, kShin, 0.07, 0.05, shin, socks_ * shade, &ankle), true});
        out.push_back(
            {ellipseShape(ankle + cv::Point2d(0.03 * f * h, 0), {0.045 * h, 0.02 * h}, 0, boots_ * shade),
             true});
    };
    const auto arm = [&](double swing, double shade) {
        // The minus sign swings an arm against the leg of the same side.
        const double upper = -f * kArmSwing * std::sin(swing);
        cv::Point2d elbow, hand;
        out.push_back({limb(shoulder, h, kUpperArm, 0.055, 0.045, upper, shirt_ * shade, &elbow), true});
        out.push_back(
            {limb(elbow, h, kForearm, 0.045, 0.035, upper + f * kElbowBend, skin_ * shade, &hand), false});
    };
    // Far limbs first, in the shade of the body; then the body; then the near limbs.
    arm(phase + CV_PI, 0.8);
    // Half a cycle apart from the near leg, so one leg is forward while the other is back.
    leg(phase + CV_PI, 0.8);
    // The shorts start at row 0.46 and the shirt, painted later, ends at 0.48, so the overlap
    // leaves no gap at the waist.
    out.push_back(
        {polygonShape({point(-0.1, 0.46), point(0.1, 0.46), point(0.105, 0.6), point(-0.105, 0.6)}, shorts_),
         true});
    out.push_back({rectangleShape(cv::Rect2d(point(-0.02, 0.1), point(0.02, 0.17)), skin_ * 0.85), false});
    out.push_back({polygonShape({point(-0.11, 0.15), point(0.11, 0.15), point(0.12, 0.24), point(0.095, 0.48),
                                 point(-0.095, 0.48), point(-0.12, 0.24)},
                                shirt_),
                   true});
    out.push_back({ellipseShape(point(0.01 * f, 0.065), {0.05 * h, 0.062 * h}, 0, skin_), false});
    // Painted over the head but set higher and further back, which leaves the face showing in
    // front.
    out.push_back({ellipseShape(point(-0.006 * f, 0.042), {0.053 * h, 0.043 * h}, 0, hair_), false});
    leg(phase, 1.0);
    arm(phase, 1.0);
    return out;
}

void Player::render(const SceneRaster& raster, int frame, cv::Point2d at, cv::Mat& colour,
                    cv::Mat& alpha) const {
    const double h = heightAt(frame);
    FigureCanvas canvas(raster);
    for (const Part& part : parts(frame, at)) {
        // At 0.2 heights right of the centre, cloth is dimmed to 0.84 and skin to 0.9; as far to
        // the left they are brightened to 1.16 and 1.1.
        const float side = part.cloth ? 0.16f : 0.1f;
        // Light from the upper left.
        canvas.paint(part.shape, [&](cv::Point2d p) {
            return 1.0f - side * static_cast<float>((p.x - at.x) / (0.2 * h)) -
                   0.06f * static_cast<float>((p.y - at.y) / h);
        });
    }
    canvas.finish(colour, alpha);
}

}  // namespace sample
