#include "camera_rig.h"

#include <algorithm>
#include <cmath>

namespace sample {
namespace {

// Joint horizontal field of view of the whole rig: as asked, else by camera count (a realistic wide-angle
// installation).
double rigFieldOfViewDegrees(const SceneOptions& options) {
    if (options.rigFieldOfView > 0) return options.rigFieldOfView;
    return options.cameras == 2 ? 90.0 : options.cameras == 3 ? 110.0 : 125.0;
}
// Small random misalignments that make the rig less than ideal, as mounted cameras are.
constexpr double kMaxPitchDegrees = 1.5, kMaxRollDegrees = 1.0;
// The panorama's focal lengths grow by this factor until every panorama border point is seen by a camera.
constexpr double kCoverageStep = 1.005;
constexpr int kCoverageIterations = 2000;
constexpr int kBorderSamples = 64;

double radians(double degrees) { return degrees * CV_PI / 180.0; }
double degrees(double radians) { return radians * 180.0 / CV_PI; }

// Angle between neighbouring camera axes so that a neighbour sees the given share of a camera's width:
// the neighbour's near edge falls on column (1 - overlap) * width.
double yawStep(double fieldOfView, double overlap) {
    return fieldOfView / 2 + std::atan((1 - 2 * overlap) * std::tan(fieldOfView / 2));
}

double rigFieldOfView(double cameraFieldOfView, int cameras, double overlap) {
    return cameraFieldOfView + (cameras - 1) * yawStep(cameraFieldOfView, overlap);
}

cv::Matx33d rotation(const CameraPose& pose) {
    const double y = radians(pose.yawDegrees), p = radians(pose.pitchDegrees), r = radians(pose.rollDegrees);
    const cv::Matx33d yaw(std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y));
    const cv::Matx33d pitch(1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p));
    const cv::Matx33d roll(std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
    return yaw * pitch * roll;
}

cv::Matx33d intrinsics(double focalX, double focalY, cv::Size size) {
    return cv::Matx33d(focalX, 0, (size.width - 1) / 2.0, 0, focalY, (size.height - 1) / 2.0, 0, 0, 1);
}

}  // namespace

CameraRig::CameraRig(const SceneOptions& options) : options_(options) {
    if (options.cameras < 2) return;
    // The camera field of view that makes the rig span its joint field of view; the span grows with it.
    const double target = radians(rigFieldOfViewDegrees(options));
    double low = radians(1.0), high = target;
    for (int i = 0; i < 100; ++i) {
        const double middle = (low + high) / 2;
        (rigFieldOfView(middle, options.cameras, options.overlap) < target ? low : high) = middle;
    }
    const double fieldOfView = (low + high) / 2;
    cameraFieldOfView_ = degrees(fieldOfView);
    cameraFocal_ = options.cameraWidth / (2 * std::tan(fieldOfView / 2));

    const double step = degrees(yawStep(fieldOfView, options.overlap));
    cv::RNG rng(0xca3e7a5ULL + 0x9e3779b97f4a7c15ULL * options.seed);
    for (int i = 0; i < options.cameras; ++i) {
        CameraPose pose;
        pose.yawDegrees = (i - (options.cameras - 1) / 2.0) * step;
        pose.pitchDegrees = rng.uniform(-kMaxPitchDegrees, kMaxPitchDegrees);
        pose.rollDegrees = rng.uniform(-kMaxRollDegrees, kMaxRollDegrees);
        poses_.push_back(pose);
        rotations_.push_back(rotation(pose));
    }

    // Start from the rig's ideal span and the middle camera's height, then narrow the panorama until every
    // border point is seen by some camera, so no panorama pixel lies outside all camera views.
    const double span = rigFieldOfView(fieldOfView, options.cameras, options.overlap);
    double focalX = (options.width / 2.0) / std::tan(span / 2);
    double focalY = cameraFocal_ * options.height / options.cameraHeight;
    build(focalX, focalY);
    for (int i = 0; i < kCoverageIterations; ++i) {
        const bool sides = edgesCovered(false), topAndBottom = edgesCovered(true);
        if (sides && topAndBottom) break;
        if (!sides) focalX *= kCoverageStep;
        if (!topAndBottom) focalY *= kCoverageStep;
        build(focalX, focalY);
    }
}

void CameraRig::build(double focalX, double focalY) {
    referenceFocalX_ = focalX;
    referenceFocalY_ = focalY;
    const cv::Matx33d reference = intrinsics(focalX, focalY, cv::Size(options_.width, options_.height));
    const cv::Matx33d camera =
        intrinsics(cameraFocal_, cameraFocal_, cv::Size(options_.cameraWidth, options_.cameraHeight));
    cameraToPanorama_.clear();
    panoramaToCamera_.clear();
    for (const cv::Matx33d& r : rotations_) {
        cameraToPanorama_.push_back(reference * r * camera.inv());
        panoramaToCamera_.push_back(camera * r.t() * reference.inv());
    }
}

bool CameraRig::project(const cv::Matx33d& h, cv::Point2d from, cv::Point2d& to) {
    const cv::Vec3d p = h * cv::Vec3d(from.x, from.y, 1.0);
    if (p[2] <= 1e-12) return false;
    to = cv::Point2d(p[0] / p[2], p[1] / p[2]);
    return true;
}

bool CameraRig::covers(cv::Point2d panoramaPoint) const {
    for (const cv::Matx33d& h : panoramaToCamera_) {
        cv::Point2d q;
        if (project(h, panoramaPoint, q) && q.x >= 0.5 && q.y >= 0.5 && q.x <= options_.cameraWidth - 1.5 &&
            q.y <= options_.cameraHeight - 1.5) {
            return true;
        }
    }
    return false;
}

bool CameraRig::edgesCovered(bool vertical) const {
    const double right = options_.width - 1.0, bottom = options_.height - 1.0;
    for (int i = 0; i <= kBorderSamples; ++i) {
        const double t = static_cast<double>(i) / kBorderSamples;
        const cv::Point2d a = vertical ? cv::Point2d(t * right, 0) : cv::Point2d(0, t * bottom);
        const cv::Point2d b = vertical ? cv::Point2d(t * right, bottom) : cv::Point2d(right, t * bottom);
        if (!covers(a) || !covers(b)) return false;
    }
    return true;
}

cv::Rect2d CameraRig::viewsBounds() const {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    const double w = options_.cameraWidth - 0.5, h = options_.cameraHeight - 0.5;
    for (const cv::Matx33d& toPanorama : cameraToPanorama_) {
        // A camera's border maps to four straight segments; their ends bound the view.
        for (const cv::Point2d corner :
             {cv::Point2d(-0.5, -0.5), cv::Point2d(w, -0.5), cv::Point2d(w, h), cv::Point2d(-0.5, h)}) {
            cv::Point2d p;
            if (!project(toPanorama, corner, p)) continue;
            left = first ? p.x : std::min(left, p.x);
            right = first ? p.x : std::max(right, p.x);
            top = first ? p.y : std::min(top, p.y);
            bottom = first ? p.y : std::max(bottom, p.y);
            first = false;
        }
    }
    return cv::Rect2d(left, top, right - left, bottom - top);
}

}  // namespace sample
