#pragma once

#include <opencv2/core.hpp>
#include <ostream>
#include <string>
#include <vector>

// Decides per frame whether the binary movement image holds movement worth following, remembers where
// (the search region for the next frame's mask), marks it on the colour frame and writes the frame's
// tracker line: "N X Y" for a detection, "N - -" otherwise.
class MotionDetector {
  public:
    static constexpr const char* kWindowName = "Tracking";

    MotionDetector(int width, int height);
    virtual ~MotionDetector();

    // thresholdImage: 0/255, 8-bit, one channel, left unchanged. result: the colour frame drawn on.
    void searchForMovement(const cv::Mat& thresholdImage, cv::Mat& result, std::ostream* output, int cnt);
    // Back to "no region yet"; the counters are kept.
    void reset();
    int getSafeL();
    int getSafeR();
    int getSafeT();
    int getSafeB();
    int getDetectCnt();
    int getNoDetectCnt();

    // What the last search saw, beside the limits that decide a detection, for the operator's overlay.
    struct PassReport {
        int contours = 0;
        double boxPercent = 0;  // the box's area in percent of the frame
        bool detected = false;
        int minMovement = 0, maxMovement = 0;  // contours: more than the first, fewer than the second
        int minArea = 0, maxArea = 0;          // percent: above the first, below the second
    };
    PassReport lastPass() const;
    // "contours 17 (detects at 15 < n < 100)" and "box 6.2% of the frame (detects at 5% < area < 15%)".
    static std::vector<std::string> describePass(const PassReport& report);
    void setupUi();

    // The detector's state and trackbar values under the names the stage has always given them.
    int h;
    int w;
    int detect_count;
    int nodetect_count;
    int safeTopMost;
    int safeLeftMost;
    int safeBotMost;
    int safeRightMost;
    int min_movement;
    int max_min_movement;
    int max_movement;
    int max_max_movement;
    int minArea;
    int maxArea;
    int max_minArea;
    int max_maxArea;
    int topMost;
    int botMost;
    int rightMost;
    int leftMost;
    int xpos;
    int ypos;
    cv::Rect oldRect;
    // What the last search saw, for lastPass().
    int lastContours = 0;
    double lastBoxPercent = 0;
    bool lastDetected = false;

  private:
    // Fills contours with the outer contours of the image's white areas, in frame coordinates.
    void findOuterContours(const cv::Mat& thresholdImage);
    // Extremes of every point of every contour; the frame size is where the search starts.
    void findExtremes(cv::Size frame);
    bool isDetection(int count, const cv::Rect& box, double frameArea) const;
    void markPosition(const cv::Rect& box, cv::Mat& result);

    // Reused from frame to frame, so that the search does not allocate anew on every frame.
    cv::Mat contourScratch;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
};
