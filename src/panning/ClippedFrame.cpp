#include "panning/ClippedFrame.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "panning/area_scaling.h"

namespace {
// Straight up and straight down, written with ten decimals on purpose: cos() of these is not exactly 0,
// so a vertical motion from a positive x shows x one pixel smaller while it runs.
const double kDownwards = 1.5707963268;
const double kUpwards = 4.7123889804;

const int kDefaultFps = 25;
const int kMaxAccelerationPercent = 99;
// With upscaling allowed, the window may be this many times smaller than the output.
const double kUpscaleLimit = 1.5;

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
      _motionAccelerationPercent(0),
      _motionWidthStart(width),
      _motionWidthEnd(width),
      _outputWidth(width),
      _outputHeight(height),
      _upscaleAllowed(false) {}

ClippedFrame::~ClippedFrame() {}

void ClippedFrame::setMotionAccelerationPercent(int percent) {
    _motionAccelerationPercent = std::clamp(percent, 0, kMaxAccelerationPercent);
}

void ClippedFrame::moveTo(int x, int y, double dt) { moveTo(x, y, _width, dt); }

void ClippedFrame::moveTo(int x, int y, int width, double dt) {
    _isMoving = true;
    _motionWidthStart = _width;
    _motionWidthEnd = width;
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
        if (_motionWidthEnd != _motionWidthStart) setWidth(_motionWidthEnd);
        _isMoving = false;
        std::cout << "Motion has stopped" << std::endl;
        return;
    }

    const double dt = static_cast<double>(_motionFrameCurrent - _motionFrameStart) / _fps;
    const double dS = getDistance(_motionXStart, _motionYStart, _motionXEnd, _motionYEnd);
    const double dT = static_cast<double>(_motionFrameEnd - _motionFrameStart) / _fps;
    const double ds = distanceCovered(dS, dt, dT);
    const double theta = getTheta(_motionXStart, _motionYStart, _motionXEnd, _motionYEnd);
    _x = static_cast<int>(std::cos(theta) * ds + _motionXStart);
    _y = static_cast<int>(std::sin(theta) * ds + _motionYStart);
    // The width covers the same share of its way as the centre (a motion of length 1).
    if (_motionWidthEnd != _motionWidthStart) {
        setWidth(static_cast<int>(_motionWidthStart +
                                  (_motionWidthEnd - _motionWidthStart) * distanceCovered(1.0, dt, dT)));
    }
}

double ClippedFrame::distanceCovered(double dS, double dt, double dT) const {
    const double p = _motionAccelerationPercent / 100.0;
    if (_motionFrameCurrent < _motionFrameMid) return (dS / (p * dT * dT)) * dt * dt;
    const double x_1 = p * dS;
    const double sinceMid = dt - p * dT;
    return x_1 + (2 * dS / dT) * sinceMid - (dS / ((1 - p) * dT * dT)) * sinceMid * sinceMid;
}

cv::Point ClippedFrame::clampedCentre(const cv::Mat& canvas) {
    int x = _x;
    int y = _y;
    snapToWithinBounds(x, y, canvas.cols, canvas.rows);
    return cv::Point(x, y);
}

cv::Mat ClippedFrame::getAsMat(cv::Mat canvas) {
    if (canvas.cols < _width || canvas.rows < _height) return cv::Mat();
    const cv::Mat view(canvas, getRegion(canvas.cols, canvas.rows));
    cv::Mat crop;
    const cv::Size output = getOutputSize();
    if (view.size() == output) {
        view.copyTo(crop);
    } else if (_width > _outputWidth && view.depth() == CV_8U && view.rows >= output.height) {
        // Area averaging keeps a zoomed-out view free of aliasing (area_scaling.h says why not cv::resize).
        scaleDownByArea(view, crop, output);
    } else {
        // Linear for enlarging, where area averaging is no better.
        cv::resize(view, crop, output, 0, 0, _width > _outputWidth ? cv::INTER_AREA : cv::INTER_LINEAR);
    }
    return crop;
}

cv::Rect ClippedFrame::getRegion(int canvasWidth, int canvasHeight) {
    int x = _x;
    int y = _y;
    snapToWithinBounds(x, y, canvasWidth, canvasHeight);
    return cv::Rect(static_cast<int>(x - _width * 0.5), static_cast<int>(y - _height * 0.5), _width, _height);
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

void ClippedFrame::snapToWithinBounds(int& x, int& y, int width, int canvasWidth, int canvasHeight) {
    x = clampCentre(x, width * 0.5, canvasWidth);
    y = clampCentre(y, heightFor(width) * 0.5, canvasHeight);
}

void ClippedFrame::snapWidthToBounds(int& width, int canvasWidth, int canvasHeight) const {
    width = std::min(std::max(width, getMinimumWidth()), getMaximumWidth(canvasWidth, canvasHeight));
}

int ClippedFrame::heightFor(int width) const {
    return static_cast<int>(static_cast<double>(width) * _outputHeight / _outputWidth + 0.5);
}

void ClippedFrame::setOutputSize(int width, int height) {
    _outputWidth = width;
    _outputHeight = height;
}

void ClippedFrame::setWidth(int width) {
    _width = width;
    _height = heightFor(width);
}

int ClippedFrame::getMinimumWidth() const {
    return _upscaleAllowed ? static_cast<int>(std::ceil(_outputWidth / kUpscaleLimit)) : _outputWidth;
}

int ClippedFrame::getMaximumWidth(int canvasWidth, int canvasHeight) const {
    // The widest window whose height, at the output's aspect, still fits the canvas.
    const int aspectWidth =
        static_cast<int>(static_cast<double>(canvasHeight) * _outputWidth / _outputHeight);
    return std::min(canvasWidth, aspectWidth);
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
