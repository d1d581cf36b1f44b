#pragma once

#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/video_length.h"
#include "console/progress_line.h"
#include "tracking/tracking_settings.h"

class BackgroundDetector;

// Runs the tracking stage over one video: three-frame differencing, the mask -> dilation -> erosion ->
// threshold chain and the motion detector, one tracker line per frame; optionally with operator windows.
class Tracking {
  public:
    static constexpr const char* kWindowName = "Tracking";
    // Results of track().
    static constexpr int kFinished = 0;
    static constexpr int kFailed = -1;
    static constexpr int kStoppedByOperator = -2;
    // SIGINT or SIGTERM arrived: the lines so far are written and the stream closed.
    static constexpr int kStoppedBySignal = -3;
    // The video ended before the frame count its container gives: the lines so far are written and the
    // stream closed, and a line on standard error names the first frame missing.
    static constexpr int kShortened = -4;
    // The output stream failed (a full disk): the run stopped at once.
    static constexpr int kOutputFailed = -5;

    // Waits up to the given milliseconds for a key; returns its code or -1. cv::waitKey unless replaced.
    using KeyWait = std::function<int(int)>;

    // output must be open and stay valid during track(); it is closed when track() returns kFinished,
    // kShortened or kStoppedBySignal.
    Tracking(std::string videoName, std::ofstream* output, bool processing);
    virtual ~Tracking();

    int track();
    // Also writes the regions side file (tracked_regions.h) to regions, one line per tracker line; it must
    // be open and stay valid during track(), and is closed when track() closes the tracker output.
    void setRegionsOutput(std::ofstream* regions);
    void setupUi();
    // Replaces the operator's key wait, the one point where the windows get their events; lets a caller
    // script key presses and trackbar moves between passes.
    void setKeyWait(KeyWait wait);
    // The values the stages start from (their own defaults unless set); resetTimer takes its value at once.
    void setSettings(const TrackingSettings& settings);
    // Called with the values on the trackbars when the operator presses the save key, and on Escape.
    using SettingsSaver = std::function<void(const TrackingSettings&)>;
    void setSettingsSaver(SettingsSaver saver);
    static constexpr int kSaveKey = 's';
    // Space pauses on the frame shown; while paused Space steps one frame on and Enter resumes.
    static constexpr int kPauseKey = ' ';
    static constexpr int kResumeKey = 13;
    // How long a paused run waits for a key at a time, in milliseconds.
    static constexpr int kPausedWaitMs = 50;

    std::string video;
    std::ofstream* outputstream;
    bool showProcessing;
    int cnt;
    int resetTimer;
    int max_resetTimer;
    cv::Mat differenceImage;
    cv::Mat maskedImage;
    cv::Mat dilatedImage;
    cv::Mat erodedImage;
    cv::Mat thresholdedImage;
    cv::Mat result;
    cv::Mat prev_frame;
    cv::Mat current_frame;
    cv::Mat next_frame;
    cv::VideoCapture capture;
    cv::Mat d1;
    cv::Mat d2;

  private:
    struct Stages;

    bool readFirstFrames(const VideoLength& length);
    bool readFrame(int frameIndex, cv::Mat& grey, const VideoLength& length);
    int framesRead() const;
    bool hasFirstFrameShape(int frameIndex);
    void rotateFrames();
    void filterDifference(Stages& stages);
    bool showPassAndCheckEscape(Stages& stages);
    void applySettings(Stages& stages) const;
    TrackingSettings tunedSettings(const Stages& stages) const;
    void printSummary(int positiveFrames, std::clock_t start);
    int finishRun(const VideoLength& length, int positiveFrames, std::clock_t start);
    // The run with the background detector: the same frames, lines and results, its own windows.
    int trackAgainstBackground(const VideoLength& length, std::clock_t start);
    void setupBackgroundUi();
    bool showBackgroundPassAndCheckEscape(const BackgroundDetector& model,
                                          const std::optional<cv::Rect>& followed);
    // The first line of the tracking window's band: the detector in use and the frame shown.
    std::string frameLine(const char* detector) const;

    // The key the operator pressed after a pass, with pausing and stepping handled.
    int operatorKey();

    // The frame's regions line, when a regions file is written; false when a stream failed.
    void writeRegions(const std::optional<cv::Rect>& followed, const std::vector<cv::Rect>& kept);
    bool outputFailed() const;

    KeyWait keyWait;
    std::ofstream* regionsOutput = nullptr;
    bool paused = false;
    TrackingSettings settings;
    SettingsSaver settingsSaver;
    cv::Size frameSize;
    int frameType = -1;
    // Frames read of the container's count, on standard error; made when the run starts.
    std::unique_ptr<console::ProgressLine> progress;
};
