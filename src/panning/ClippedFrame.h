#pragma once

#include <opencv2/core.hpp>

// The virtual camera: a window, given by its centre and its width, lying over a larger canvas (one frame
// of the panorama), whose view is written out at the output size. Its height follows the output's aspect
// (heightFor). It moves to a target centre and width over a given number of seconds, one step per video
// frame, starting at its peak speed and slowing down evenly until it rests on the target; centre and
// width follow the same profile, so a zoom keeps in step with its pan.
class ClippedFrame {
  public:
    // A 0x0 window at the origin, resting, at 25 frames per second.
    ClippedFrame();
    // The position is stored as given; only the crop and the outline clamp it. The window's size is also
    // the output size, until setOutputSize says another.
    ClippedFrame(int x, int y, int width, int height, int fps);
    virtual ~ClippedFrame();

    // Starts a motion from the current centre to (x, y) lasting dt seconds, keeping the width; replaces
    // any unfinished one. The target is used unchanged: clamp it first with snapToWithinBounds.
    void moveTo(int x, int y, double dt);
    // The same towards a target width too (clamp it first with snapWidthToBounds).
    void moveTo(int x, int y, int width, double dt);
    // Advances the current motion by one frame; prints "Motion has stopped" when it ends.
    void update();
    // A copy of the canvas region under the window scaled to the output size (by area averaging when the
    // window is larger, linearly when smaller, copied as it is when the same size), or an empty matrix when
    // the canvas is smaller than the window in either direction.
    cv::Mat getAsMat(cv::Mat canvas);
    // The region of a canvas of this size that the crop takes: the window around its clamped centre.
    cv::Rect getRegion(int canvasWidth, int canvasHeight);
    // Draws the window's outline into the canvas's pixels.
    void drawTo(cv::Mat canvas, cv::Scalar colour);
    // Clamps the centre (x, y) so that the window lies inside a canvas of the given size.
    void snapToWithinBounds(int& x, int& y, int canvasWidth, int canvasHeight);
    // The same for a window of the given width (and its height) instead of the current one.
    void snapToWithinBounds(int& x, int& y, int width, int canvasWidth, int canvasHeight);
    // Clamps a window width into what a canvas of the given size allows: no wider than the canvas, no
    // higher than it at the output's aspect, and no narrower than the output (or 1/1.5 of it when
    // upscaling is allowed). On a canvas too small for the narrowest window the upper bound wins.
    void snapWidthToBounds(int& width, int canvasWidth, int canvasHeight) const;
    // Jumps to the clamped point and ends any motion silently.
    void setPosition(int x, int y, int canvasWidth, int canvasHeight);

    // The height of a window of this width: the output's aspect, rounded half up.
    int heightFor(int width) const;
    // The size every crop is scaled to; it does not change the window.
    void setOutputSize(int width, int height);
    cv::Size getOutputSize() const { return cv::Size(_outputWidth, _outputHeight); }
    // Gives the window this width and its height at once, without a motion.
    void setWidth(int width);
    // Whether the window may be narrower than the output (down to 1/1.5 of it), the crop then scaled up.
    void setUpscaleAllowed(bool allowed) { _upscaleAllowed = allowed; }
    int getMinimumWidth() const;
    int getMaximumWidth(int canvasWidth, int canvasHeight) const;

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
    // How far a motion of length dS lasting dT seconds has come after dt seconds, along the profile.
    double distanceCovered(double dS, double dt, double dT) const;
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
    int _motionWidthStart;
    int _motionWidthEnd;
    int _outputWidth;
    int _outputHeight;
    bool _upscaleAllowed;
};
