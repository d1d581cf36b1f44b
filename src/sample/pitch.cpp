/*
 * Lays out a football pitch in metres on a flat ground and turns it into coloured panorama shapes.
 * The constructor derives a level pinhole view from the wanted player size, and every later
 * conversion rests on the focal length, viewer distance and eye height it sets. shapes() collects
 * the scene from back to front in broad layers, since later shapes cover earlier ones. Its helpers
 * work in ground metres and go through toPanorama(), pixelsPerMetre() or above() for perspective.
 * Random variation comes from the caller's generator, so the order of the draws is part of the
 * result.
 */
#include "pitch.h"

#include <algorithm>
#include <cmath>

namespace sample {
namespace {

// Rows as shares of the panorama's height: the horizon, and the near touchline.
constexpr double kHorizonShare = 0.4, kNearTouchlineShare = 0.94;
// The viewer stands this far behind the near touchline, metres: the far touchline then lies a quarter of the
// way from the horizon to the near one, as seen from a stand.
constexpr double kViewerDistance = 20;

// Markings, metres.
constexpr double kHalfLength = Pitch::kLength / 2, kHalfWidth = Pitch::kWidth / 2;
constexpr double kLineWidth = 0.12;
// Each box's half width is the goal's half width plus the box's depth: 3.66 + 16.5 = 20.16 and
// 3.66 + 5.5 = 9.16. Change them together.
constexpr double kCentreCircle = 9.15, kPenaltyDepth = 16.5, kPenaltyHalfWidth = 20.16;
constexpr double kGoalAreaDepth = 5.5, kGoalAreaHalfWidth = 9.16, kPenaltySpot = 11;
constexpr double kGoalHalfWidth = 3.66, kGoalHeight = 2.44, kNetDepth = 1.8, kPostWidth = 0.12;
constexpr int kStripes = 18;
constexpr double kMownBeyond = 3.5;  // grass beyond the lines that is mown with the pitch
// Along the far side: advertising boards this far beyond the touchline, floodlight masts farther back.
constexpr double kBoardsBeyond = 5, kBoardHeight = 0.9, kBoardLength = 5, kBoardsReach = 62;
constexpr double kMastsBeyond = 9, kMastHeight = 16;
// Segments for a full circle; shorter arcs get their share.
constexpr int kArcSegments = 48;

const cv::Scalar kLineColour(232, 238, 236);
const cv::Scalar kMownLight(72, 150, 88), kMownDark(52, 124, 66);
const cv::Scalar kWorn(78, 118, 112);
const cv::Scalar kBoardColours[] = {{235, 235, 235}, {150, 60, 20}, {40, 40, 190}, {30, 200, 230},
                                    {60, 130, 40},   {30, 30, 30},  {200, 140, 40}};

// Shifts each channel on its own without clamping, so the base colour needs room for the amount on
// both sides.
cv::Scalar jittered(cv::RNG& rng, const cv::Scalar& colour, double amount) {
    return cv::Scalar(colour[0] + rng.uniform(-amount, amount), colour[1] + rng.uniform(-amount, amount),
                      colour[2] + rng.uniform(-amount, amount));
}

}  // namespace

Pitch::Pitch(const SceneOptions& options)
    : width_(options.width),
      height_(options.height),
      horizon_(kHorizonShare * options.height),
      centreColumn_((options.width - 1) / 2.0) {
    // A player in the middle of the pitch stands midHeight pixels tall: from there a metre is
    // midHeight / kPlayerHeight pixels, and from d metres away focal / d.
    const double midHeight =
        std::sqrt(options.playerAreaPercent / 100 * width_ * height_ / kPlayerWidthShare);
    // The order matters: focal_ needs distance_, and eyeHeight_ needs both. On a 1920 x 1080
    // panorama with players at 0.05 percent, the box area is 1036.8 pixels, midHeight is
    // sqrt(1036.8 / 0.4) = 50.9, focal_ is 50.9 / 1.8 * 54 = 1527 and eyeHeight_ comes to 7.6
    // metres. The percentage must be above zero, because focal_ is a divisor here.
    distance_ = kViewerDistance;
    focal_ = midHeight / kPlayerHeight * (distance_ + kHalfWidth);
    eyeHeight_ = (kNearTouchlineShare * height_ - horizon_) * distance_ / focal_;
}

// Rows approach the horizon as 1 / z. The near touchline has z = 20 and the far one z = 88, which
// puts the latter 20 / 88 = 0.23 of the way down from the horizon to the near line. Depth must
// stay above -20, or the point is no longer in front of the viewer.
cv::Point2d Pitch::toPanorama(cv::Point2d ground) const {
    const double z = distance_ + ground.y;
    return cv::Point2d(centreColumn_ + focal_ * ground.x / z, horizon_ + focal_ * eyeHeight_ / z);
}

double Pitch::pixelsPerMetre(double depth) const { return focal_ / (distance_ + depth); }

cv::Point2d Pitch::toGround(cv::Point2d panorama) const {
    // Inverts the row formula of toPanorama(). Points on or above the horizon have no ground
    // behind them; the floor of 1e-6 turns them into an extremely distant depth instead of a
    // division by zero or a negative one.
    const double z = focal_ * eyeHeight_ / std::max(1e-6, panorama.y - horizon_);
    return cv::Point2d((panorama.x - centreColumn_) * z / focal_, z - distance_);
}

// centreColumn_ is also the pixel distance from the middle to the left edge, so dividing by the
// scale gives metres. The reach grows with z: 88 / 20 = 4.4 times as far at the far touchline as
// at the near one.
double Pitch::halfWidthInView(double depth) const { return centreColumn_ / pixelsPerMetre(depth); }

cv::Point2d Pitch::above(cv::Point2d ground, double height) const {
    // An upright thing keeps its foot's column and scale because the view is level; y grows
    // downwards, so height is subtracted.
    return toPanorama(ground) - cv::Point2d(0, height * pixelsPerMetre(ground.y));
}

SceneShape Pitch::groundPolygon(const std::vector<cv::Point2d>& ground, const cv::Scalar& colour) const {
    std::vector<cv::Point2d> outline;
    // Projecting the corners is enough, since straight ground edges stay straight in a pinhole
    // view.
    for (const cv::Point2d& point : ground) outline.push_back(toPanorama(point));
    return polygonShape(std::move(outline), colour);
}

SceneShape Pitch::groundStrip(cv::Point2d from, cv::Point2d to, double width,
                              const cv::Scalar& colour) const {
    const cv::Point2d along = to - from;
    // The floor keeps coinciding ends from dividing by zero; the strip then collapses to a point.
    const double length = std::max(1e-9, std::hypot(along.x, along.y));
    // The width is laid off in metres before projection, so lines narrow with distance by
    // themselves.
    const cv::Point2d across = cv::Point2d(-along.y, along.x) * (width / 2 / length);
    return groundPolygon({from - across, to - across, to + across, from + across}, colour);
}

void Pitch::addArc(std::vector<SceneShape>& shapes, cv::Point2d centre, double radius, double from, double to,
                   const cv::Scalar& colour) const {
    // Angles are in radians, with `from` below `to`; 0 points right and pi / 2 away from the
    // viewer. The penalty arc spans about 1.85 and gets 48 * 1.85 / 6.28, cut to 14 pieces; very
    // short arcs still get 4.
    const int segments = std::max(4, static_cast<int>(kArcSegments * (to - from) / (2 * CV_PI)));
    for (int i = 0; i < segments; ++i) {
        const double a = from + (to - from) * i / segments, b = from + (to - from) * (i + 1) / segments;
        // Each piece reaches a little into the next, so that no seam shows between them.
        const double overlap = 0.1 * (b - a);
        shapes.push_back(groundStrip(
            centre + radius * cv::Point2d(std::cos(a - overlap), std::sin(a - overlap)),
            centre + radius * cv::Point2d(std::cos(b + overlap), std::sin(b + overlap)), kLineWidth, colour));
    }
}

void Pitch::addLines(std::vector<SceneShape>& shapes) const {
    const auto line = [&](cv::Point2d a, cv::Point2d b) {
        // Lines meet at their corners: each one runs half a line width past its ends.
        const cv::Point2d along = b - a;
        // The two ends must differ, as their distance is the divisor here.
        const cv::Point2d reach = along * (kLineWidth / 2 / std::hypot(along.x, along.y));
        shapes.push_back(groundStrip(a - reach, b + reach, kLineWidth, kLineColour));
    };
    line({-kHalfLength, 0}, {kHalfLength, 0});
    line({-kHalfLength, kWidth}, {kHalfLength, kWidth});
    line({0, 0}, {0, kWidth});
    addArc(shapes, {0, kHalfWidth}, kCentreCircle, 0, 2 * CV_PI, kLineColour);
    // With a radius of 0.08 the 0.12 wide stroke covers 0.02 to 0.14 metres from the centre, so
    // this small circle reads as a filled spot.
    addArc(shapes, {0, kHalfWidth}, 0.08, 0, 2 * CV_PI, kLineColour);
    for (const double side : {-1.0, 1.0}) {
        const double goalLine = side * kHalfLength;
        line({goalLine, 0}, {goalLine, kWidth});
        for (const auto& [depth, halfWidth] :
             {std::pair<double, double>{kPenaltyDepth, kPenaltyHalfWidth},
              std::pair<double, double>{kGoalAreaDepth, kGoalAreaHalfWidth}}) {
            // 36 metres from the centre line for the penalty area and 47 for the goal area. Three
            // lines per box suffice, as the goal line closes it.
            const double inner = side * (kHalfLength - depth);
            line({goalLine, kHalfWidth - halfWidth}, {inner, kHalfWidth - halfWidth});
            line({inner, kHalfWidth - halfWidth}, {inner, kHalfWidth + halfWidth});
            line({inner, kHalfWidth + halfWidth}, {goalLine, kHalfWidth + halfWidth});
        }
        const cv::Point2d spot(side * (kHalfLength - kPenaltySpot), kHalfWidth);
        addArc(shapes, spot, 0.1, 0, 2 * CV_PI, kLineColour);
        // The arc outside the penalty area: the part of the circle about the spot beyond the area's line,
        // towards the centre line.
        const double halfAngle = std::acos((kPenaltyDepth - kPenaltySpot) / kCentreCircle);
        const double towardsCentre = side > 0 ? CV_PI : 0;
        addArc(shapes, spot, kCentreCircle, towardsCentre - halfAngle, towardsCentre + halfAngle,
               kLineColour);
        // The corner arcs: the quarter circle between the goal line and the touchline, inside the pitch.
        for (const double corner : {0.0, kWidth}) {
            // Both directions point into the pitch from the corner: depth rises from the near
            // touchline and falls from the far one, and x runs back towards the centre.
            double alongGoalLine = std::atan2(corner == 0 ? 1.0 : -1.0, 0.0),
                   alongTouchline = std::atan2(0.0, -side);
            // Takes the short way round. At the far right corner the angles are -pi / 2 and pi;
            // the first becomes 3 pi / 2, so the arc runs a quarter turn from pi instead of three
            // quarters through the outside.
            if (std::abs(alongGoalLine - alongTouchline) > CV_PI) {
                (alongGoalLine < alongTouchline ? alongGoalLine : alongTouchline) += 2 * CV_PI;
            }
            addArc(shapes, {goalLine, corner}, 1.0, std::min(alongGoalLine, alongTouchline),
                   std::max(alongGoalLine, alongTouchline), kLineColour);
        }
        // Added after this end's lines so that the posts stand over the goal line.
        addGoal(shapes, goalLine);
    }
}

void Pitch::addGoal(std::vector<SceneShape>& shapes, double goalLine) const {
    const double side = goalLine > 0 ? 1 : -1;
    const cv::Scalar net(200, 205, 205), post(245, 248, 248);
    const double back = goalLine + side * kNetDepth;
    // The net first, behind the frame: its top and sides from the crossbar back to the ground.
    for (const double depth : {kHalfWidth - kGoalHalfWidth, kHalfWidth + kGoalHalfWidth}) {
        const double width = 0.03 * pixelsPerMetre(depth);
        shapes.push_back(strokeShape({above({goalLine, depth}, kGoalHeight),
                                      above({back, depth}, 0.8 * kGoalHeight), toPanorama({back, depth})},
                                     width, net));
    }
    // Nine strands, 7.32 / 8 = 0.915 metres apart, the outer two in line with the posts.
    for (int strand = 0; strand <= 8; ++strand) {
        const double depth = kHalfWidth - kGoalHalfWidth + 2 * kGoalHalfWidth * strand / 8;
        shapes.push_back(strokeShape({above({back, depth}, 0.8 * kGoalHeight), toPanorama({back, depth})},
                                     0.02 * pixelsPerMetre(depth), net));
    }
    for (const double depth : {kHalfWidth - kGoalHalfWidth, kHalfWidth + kGoalHalfWidth}) {
        shapes.push_back(strokeShape({toPanorama({goalLine, depth}), above({goalLine, depth}, kGoalHeight)},
                                     kPostWidth * pixelsPerMetre(depth), post));
    }
    // A stroke has one width, so the crossbar takes the scale at its middle depth.
    shapes.push_back(strokeShape({above({goalLine, kHalfWidth - kGoalHalfWidth}, kGoalHeight),
                                  above({goalLine, kHalfWidth + kGoalHalfWidth}, kGoalHeight)},
                                 kPostWidth * pixelsPerMetre(kHalfWidth), post));
}

void Pitch::addBoards(std::vector<SceneShape>& shapes, cv::RNG& rng) const {
    const double depth = kWidth + kBoardsBeyond;
    // Steps from -62 to 58, giving 25 boards; the last one ends at 63, a metre past the reach.
    for (double x = -kBoardsReach; x < kBoardsReach; x += kBoardLength) {
        // The upper bound is exclusive and must equal the number of entries in kBoardColours.
        const cv::Scalar colour = jittered(rng, kBoardColours[rng.uniform(0, 7)], 10);
        const cv::Point2d footLeft = toPanorama({x, depth}),
                          footRight = toPanorama({x + kBoardLength, depth});
        const cv::Point2d topLeft = above({x, depth}, kBoardHeight),
                          topRight = above({x + kBoardLength, depth}, kBoardHeight);
        shapes.push_back(polygonShape({footLeft, footRight, topRight, topLeft}, colour));
        // A lettering band in a contrasting colour.
        const double from = rng.uniform(0.1, 0.3), to = rng.uniform(0.7, 0.9);
        const cv::Scalar letters = cv::Scalar(255, 255, 255) - colour;
        const auto at = [&](double along, double up) {
            return above({x + along * kBoardLength, depth}, up * kBoardHeight);
        };
        shapes.push_back(polygonShape({at(from, 0.3), at(to, 0.3), at(to, 0.7), at(from, 0.7)}, letters));
    }
}

void Pitch::addFloodlights(std::vector<SceneShape>& shapes) const {
    const double depth = kWidth + kMastsBeyond;
    for (const double x : {-kHalfLength - 4, -18.0, 18.0, kHalfLength + 4}) {
        const double perMetre = pixelsPerMetre(depth);
        const cv::Point2d top = above({x, depth}, kMastHeight);
        shapes.push_back(
            strokeShape({toPanorama({x, depth}), top}, 0.35 * perMetre, cv::Scalar(150, 150, 145)));
        // The lamp housing sits on the mast's top, centred on it; the glass below leaves a 0.15
        // metre rim all round.
        const cv::Rect2d lamps(top.x - 1.4 * perMetre, top.y - 1.2 * perMetre, 2.8 * perMetre,
                               1.2 * perMetre);
        shapes.push_back(rectangleShape(lamps, cv::Scalar(70, 70, 70)));
        const cv::Rect2d glass(lamps.x + 0.15 * perMetre, lamps.y + 0.15 * perMetre,
                               lamps.width - 0.3 * perMetre, lamps.height - 0.3 * perMetre);
        shapes.push_back(rectangleShape(glass, cv::Scalar(205, 215, 215)));
    }
}

std::vector<SceneShape> Pitch::shapes(cv::RNG& rng) const {
    std::vector<SceneShape> shapes;
    // The masts stand farthest back, so they go first and everything nearer is painted over them.
    addFloodlights(shapes);
    // Mowing stripes across the whole mown area, alternately lighter and darker.
    const double left = -kHalfLength - kMownBeyond, right = kHalfLength + kMownBeyond;
    const double near = -kMownBeyond, far = kWidth + kMownBeyond;
    for (int stripe = 0; stripe < kStripes; ++stripe) {
        // Neighbouring stripes compute their common edge from the same expression, so no gap opens
        // between them. Each is 112 / 18 = 6.2 metres wide.
        const double a = left + (right - left) * stripe / kStripes,
                     b = left + (right - left) * (stripe + 1) / kStripes;
        shapes.push_back(groundPolygon({{a, near}, {b, near}, {b, far}, {a, far}},
                                       jittered(rng, stripe % 2 == 0 ? kMownLight : kMownDark, 4)));
    }
    // Worn grass where play is thickest: the goalmouths and the centre.
    for (const cv::Point2d centre : {cv::Point2d(-kHalfLength + 6, kHalfWidth),
                                     cv::Point2d(kHalfLength - 6, kHalfWidth), cv::Point2d(0, kHalfWidth)}) {
        std::vector<cv::Point2d> patch;
        const double reach = rng.uniform(4.0, 6.0), depthReach = rng.uniform(6.0, 9.0);
        for (int i = 0; i < 24; ++i) {
            const double t = 2 * CV_PI * i / 24;
            // A separate factor for each outline point makes the patch ragged rather than a clean
            // ellipse. At most it reaches 6 * 1.15 = 6.9 metres along the pitch, which from a
            // goalmouth ends beyond the goal line but still on mown grass.
            const double wobble = rng.uniform(0.8, 1.15);
            patch.push_back(centre +
                            cv::Point2d(reach * wobble * std::cos(t), depthReach * wobble * std::sin(t)));
        }
        shapes.push_back(groundPolygon(patch, jittered(rng, kWorn, 6)));
    }
    // The lines follow the stripes and worn patches, which would otherwise hide them.
    addLines(shapes);
    addBoards(shapes, rng);
    return shapes;
}

}  // namespace sample
