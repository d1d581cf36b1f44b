/*
 * Places and draws the ball in panorama pixels, from its ground position in the team motion and
 * the pitch's scale there. Footprint and drawing take their centre from the caller, while size and
 * panel angles still follow the frame.
 */
#include "ball.h"

#include "figure_canvas.h"

namespace sample {
namespace {

constexpr double kDiameter = 0.22;  // metres

}  // namespace

Ball::Ball(std::shared_ptr<const TeamMotion> motion, const Pitch& pitch)
    : motion_(std::move(motion)), pitch_(pitch) {}

// At 50 pixels per metre the radius is 0.11 * 50 = 5.5 pixels.
double Ball::radiusAt(int frame) const {
    return kDiameter / 2 * pitch_.pixelsPerMetre(motion_->ball(frame).y);
}

// The ground point is where the ball touches, so its centre lies one radius higher; y grows
// downwards.
cv::Point2d Ball::centre(int frame) const {
    return pitch_.toPanorama(motion_->ball(frame)) - cv::Point2d(0, radiusAt(frame));
}

cv::Rect2d Ball::box(int frame) const {
    const double r = radiusAt(frame);
    const cv::Point2d c = centre(frame);
    return cv::Rect2d(c.x - r, c.y - r, 2 * r, 2 * r);
}

cv::Rect2d Ball::footprint(int frame, cv::Point2d at) const {
    const double reach = radiusAt(frame) + 2.0;
    return cv::Rect2d(at.x - reach, at.y - reach, 2 * reach, 2 * reach);
}

void Ball::render(const SceneRaster& raster, int frame, cv::Point2d at, cv::Mat& colour,
                  cv::Mat& alpha) const {
    const double r = radiusAt(frame);
    FigureCanvas canvas(raster);
    // Brightness is 1 at the centre, 1.18 at the leftmost point and 0.82 at the rightmost.
    const auto light = [&](cv::Point2d p) {
        return 1.0f - 0.18f * static_cast<float>((p.x - at.x + p.y - at.y) / r);
    };
    canvas.paint(ellipseShape(at, {r, r}, 0, cv::Scalar(235, 238, 240)), light);
    // The panels roll with the ball: they turn with the distance it has covered.
    const double turn = cv::norm(motion_->ball(frame)) / (kDiameter / 2);
    for (int panel = 0; panel < 3; ++panel) {
        const double angle = turn + panel * 2 * CV_PI / 3;
        // A panel reaches at most 0.5 r + 0.22 r = 0.72 r from the centre, so it stays within the
        // ball's outline.
        const cv::Point2d offset(0.5 * r * std::cos(angle), 0.45 * r * std::sin(angle));
        canvas.paint(ellipseShape(at + offset, {0.22 * r, 0.2 * r}, angle, cv::Scalar(40, 40, 45)), light);
    }
    canvas.finish(colour, alpha);
}

}  // namespace sample
