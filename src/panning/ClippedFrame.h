#pragma once

#include <opencv2/core.hpp>

// The virtual camera: a fixed-size window, given by its centre, lying over a larger canvas (one frame of
// the panorama). It moves to a target over a given number of seconds, one step per video frame, starting
// at its peak speed and slowing down evenly until it rests on the target.
class ClippedFrame {
  public:
    // A 0x0 window at the origin, resting, at 25 frames per second.
    ClippedFrame();
    // The position is stored as given; only the crop and the outline clamp it.
    ClippedFrame(int x, int y, int width, int height, int fps);
    virtual ~ClippedFrame();

    // Starts a motion from the current centre to (x, y) lasting dt seconds; replaces any unfinished one.
    // The target is used unchanged: clamp it first with snapToWithinBounds.
    void moveTo(int x, int y, double dt);
    // Advances the current motion by one frame; prints "Motion has stopped" when it ends.
    void update();
    // A copy of the canvas region under the window, or an empty matrix when the canvas is smaller than
    // the window in either direction.
    cv::Mat getAsMat(cv::Mat canvas);
    // Draws the window's outline into the canvas's pixels.
    void drawTo(cv::Mat canvas, cv::Scalar colour);
    // Clamps the centre (x, y) so that the window lies inside a canvas of the given size.
    void snapToWithinBounds(int& x, int& y, int canvasWidth, int canvasHeight);
    // Jumps to the clamped point and ends any motion silently.
    void setPosition(int x, int y, int canvasWidth, int canvasHeight);

    int getFps() const { return _fps; }
    void setFps(int fps) { _fps = fps; }
    int getX() const { return _x; }
    int getY() const { return _y; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    bool isMoving() const { return _isMoving; }
    // The share of a motion spent accelerating, in percent of its duration; kept within [0, 99] because
    // a motion that only accelerates would never slow down onto its target.
    int getMotionAccelerationPercent() const { return _motionAccelerationPercent; }
    void setMotionAccelerationPercent(int percent);

  private:
    double getTheta(int x1, int y1, int x2, int y2);
    double getDistance(double x1, double y1, double x2, double y2);
    cv::Point clampedCentre(const cv::Mat& canvas);

    int _x;
    int _y;
    int _width;
    int _height;
    int _fps;
    bool _isMoving;
    int _motionFrameStart;
    int _motionFrameEnd;
    int _motionXStart;
    int _motionYStart;
    int _motionXEnd;
    int _motionYEnd;
    int _motionFrameMid;
    int _motionFrameCurrent;
    int _motionAccelerationPercent;
};
