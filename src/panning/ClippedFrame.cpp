#include "panning/ClippedFrame.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace {
// Straight up and straight down, written with ten decimals on purpose: cos() of these is not exactly 0,
// so a vertical motion from a positive x shows x one pixel smaller while it runs.
const double kDownwards = 1.5707963268;
const double kUpwards = 4.7123889804;

const int kDefaultFps = 25;
const int kMaxAccelerationPercent = 99;

// Clamps in double, lower bound first, so that a canvas narrower than the window ends below the half size.
int clampCentre(int centre, double halfSize, int canvasSize) {
    return static_cast<int>(std::min(std::max(static_cast<double>(centre), halfSize), canvasSize - halfSize));
}

// Truncates toward zero like a cast, but saturates instead of overflowing, so that an absurd duration
// read from a pan file (a huge value, or NaN as 0) still gives a defined motion.
int framesToInt(double frames) {
    if (std::isnan(frames)) return 0;
    if (frames >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (frames <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(frames);
}
}  // namespace

ClippedFrame::ClippedFrame() : ClippedFrame(0, 0, 0, 0, kDefaultFps) {}

ClippedFrame::ClippedFrame(int x, int y, int width, int height, int fps)
    : _x(x),
      _y(y),
      _width(width),
      _height(height),
      _fps(fps),
      _isMoving(false),
      _motionFrameStart(0),
      _motionFrameEnd(0),
      _motionXStart(0),
      _motionYStart(0),
      _motionXEnd(0),
      _motionYEnd(0),
      _motionFrameMid(0),
      _motionFrameCurrent(0),
      _motionAccelerationPercent(0) {}

ClippedFrame::~ClippedFrame() {}

void ClippedFrame::setMotionAccelerationPercent(int percent) {
    _motionAccelerationPercent = std::clamp(percent, 0, kMaxAccelerationPercent);
}

void ClippedFrame::moveTo(int x, int y, double dt) {
    _isMoving = true;
    _motionXStart = _x;
    _motionYStart = _y;
    _motionXEnd = x;
    _motionYEnd = y;
    _motionFrameStart = 0;
    _motionFrameEnd = framesToInt(_motionFrameStart + _fps * dt);
    // In 64 bits: a saturated frame count times a percentage does not fit an int.
    const long long accelerating = _motionAccelerationPercent;
    _motionFrameMid =
        static_cast<int>(((100 - accelerating) * _motionFrameStart + accelerating * _motionFrameEnd) / 100);
    _motionFrameCurrent = 0;
}

void ClippedFrame::update() {
    if (!_isMoving) return;
    ++_motionFrameCurrent;
    if (_motionFrameCurrent > _motionFrameEnd) {
        _motionFrameCurrent = 0;
        _x = _motionXEnd;
        _y = _motionYEnd;
        _isMoving = false;
        std::cout << "Motion has stopped" << std::endl;
        return;
    }

    const double dt = static_cast<double>(_motionFrameCurrent - _motionFrameStart) / _fps;
    const double p = _motionAccelerationPercent / 100.0;
    const double dS = getDistance(_motionXStart, _motionYStart, _motionXEnd, _motionYEnd);
    const double dT = static_cast<double>(_motionFrameEnd - _motionFrameStart) / _fps;
    double ds;
    if (_motionFrameCurrent < _motionFrameMid) {
        ds = (dS / (p * dT * dT)) * dt * dt;
    } else {
        const double x_1 = p * dS;
        const double sinceMid = dt - p * dT;
        ds = x_1 + (2 * dS / dT) * sinceMid - (dS / ((1 - p) * dT * dT)) * sinceMid * sinceMid;
    }
    const double theta = getTheta(_motionXStart, _motionYStart, _motionXEnd, _motionYEnd);
    _x = static_cast<int>(std::cos(theta) * ds + _motionXStart);
    _y = static_cast<int>(std::sin(theta) * ds + _motionYStart);
}

cv::Point ClippedFrame::clampedCentre(const cv::Mat& canvas) {
    int x = _x;
    int y = _y;
    snapToWithinBounds(x, y, canvas.cols, canvas.rows);
    return cv::Point(x, y);
}

cv::Mat ClippedFrame::getAsMat(cv::Mat canvas) {
    if (canvas.cols < _width || canvas.rows < _height) return cv::Mat();
    const cv::Point centre = clampedCentre(canvas);
    const cv::Rect region(static_cast<int>(centre.x - _width * 0.5),
                          static_cast<int>(centre.y - _height * 0.5), _width, _height);
    cv::Mat crop;
    cv::Mat(canvas, region).copyTo(crop);
    return crop;
}

void ClippedFrame::drawTo(cv::Mat canvas, cv::Scalar colour) {
    const cv::Point centre = clampedCentre(canvas);
    const cv::Point corner(static_cast<int>(centre.x - _width * 0.5),
                           static_cast<int>(centre.y - _height * 0.5));
    const cv::Point opposite(static_cast<int>(centre.x + _width * 0.5 - 1),
                             static_cast<int>(centre.y + _height * 0.5 - 1));
    cv::rectangle(canvas, corner, opposite, colour, 1, cv::LINE_8, 0);
}

void ClippedFrame::snapToWithinBounds(int& x, int& y, int canvasWidth, int canvasHeight) {
    x = clampCentre(x, _width * 0.5, canvasWidth);
    y = clampCentre(y, _height * 0.5, canvasHeight);
}

void ClippedFrame::setPosition(int x, int y, int canvasWidth, int canvasHeight) {
    snapToWithinBounds(x, y, canvasWidth, canvasHeight);
    _x = x;
    _y = y;
    _isMoving = false;
}

double ClippedFrame::getTheta(int x1, int y1, int x2, int y2) {
    if (x1 == x2 && y1 == y2) return 0;
    if (x1 == x2) return y2 > y1 ? kDownwards : kUpwards;
    return std::atan2(y2 - y1, x2 - x1);
}

double ClippedFrame::getDistance(double x1, double y1, double x2, double y2) {
    return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}
