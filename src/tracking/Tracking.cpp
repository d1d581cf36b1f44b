#include "tracking/Tracking.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "common/stop_request.h"
#include "tracking/Dilation.h"
#include "tracking/Erosion.h"
#include "tracking/Masking.h"
#include "tracking/MotionDetector.h"
#include "tracking/Thresholding.h"
#include "tracking/background_detector.h"
#include "tracking/tracked_regions.h"
#include "tracking/tracker_line.h"
#include "tracking/window_system.h"

namespace {
constexpr int kFirstFrameNumber = 2;
constexpr int kDefaultResetTimer = 200;
constexpr int kMaxResetTimer = 1000;
constexpr int kKeyWaitMs = 1;
constexpr int kEscapeKey = 27;
constexpr int kFirstFramesNeeded = 3;
// Conversion code 7: the first channel is weighted as red although the capture delivers blue first. The
// tracker's numbers depend on this weighting, so it is kept.
constexpr int kGreyConversion = cv::COLOR_RGB2GRAY;
constexpr int kFrameType = CV_8UC3;
const cv::Scalar kMaskRectColour(0, 255, 255);  // yellow, BGR
constexpr int kMaskRectThickness = 2;
constexpr int kLineType = 8;
constexpr const char* kLoadFailed = "Failed to load video";
// The background detector's windows: its foreground mask, and the frame with the followed box.
constexpr const char* kForegroundWindow = "Foreground";
const cv::Point kTrackingWindowPosition(960, 540);
const cv::Scalar kFollowedColour(0, 0, 255);  // red, as the differencing detector's box
const cv::Scalar kPositionColour(0, 255, 0);
constexpr int kPositionRadius = 3;
// The value of a foreground pixel in the background detector's view.
constexpr int kForegroundValue = 255;
}  // namespace

// One of each stage for one run of track(); Masking takes the frame size from the first grey frame.
struct Tracking::Stages {
    explicit Stages(const cv::Mat& firstGrey) : masker(firstGrey), detector(firstGrey.cols, firstGrey.rows) {}

    Masking masker;
    Dilation dilator;
    Erosion eroder;
    Thresholding thresholder;
    MotionDetector detector;
};

Tracking::Tracking(std::string videoName, std::ofstream* output, bool processing)
    : video(std::move(videoName)),
      outputstream(output),
      showProcessing(processing),
      cnt(kFirstFrameNumber),
      resetTimer(kDefaultResetTimer),
      max_resetTimer(kMaxResetTimer),
      keyWait([](int delayMs) { return cv::waitKey(delayMs); }) {}

Tracking::~Tracking() = default;

void Tracking::setKeyWait(KeyWait wait) { keyWait = std::move(wait); }

void Tracking::setRegionsOutput(std::ofstream* regions) { regionsOutput = regions; }

void Tracking::writeRegions(const std::optional<cv::Rect>& followed, const std::vector<cv::Rect>& kept) {
    if (regionsOutput)
        tracked_regions::writeLine(*regionsOutput, cnt, tracked_regions::besideFollowed(followed, kept));
}

bool Tracking::outputFailed() const {
    return outputstream->fail() || (regionsOutput && regionsOutput->fail());
}

int Tracking::track() {
    const std::clock_t start = std::clock();
    capture.open(video);
    if (!capture.isOpened()) {
        std::cout << kLoadFailed << std::endl;
        std::cerr << video << ": cannot be opened as a video" << std::endl;
        return kFailed;
    }
    std::string noWindows;
    if (showProcessing && !window_system::canOpenWindows(noWindows)) {
        std::cerr << "Cannot show the tracking windows for " << video << ": " << noWindows << std::endl;
        return kFailed;
    }
    const VideoLength length(capture);
    progress = std::make_unique<console::ProgressLine>("Tracking", length.known() ? length.frames() : 0);
    if (regionsOutput) tracked_regions::writeHeader(*regionsOutput);
    if (settings.detector == DetectorKind::Background) return trackAgainstBackground(length, start);
    if (!readFirstFrames(length)) return kFailed;

    Stages stages(current_frame);
    applySettings(stages);
    if (showProcessing) {
        setupUi();
        stages.detector.setupUi();
        stages.masker.setupUi();
        stages.eroder.setupUi();
        stages.dilator.setupUi();
        stages.thresholder.setupUi();
    }
    std::cout << "Detected " << capture.get(cv::CAP_PROP_FRAME_COUNT) << " frames." << std::endl;

    // A stop is taken between passes, so the file ends with a whole line for every frame differenced.
    while (!StopRequest::requested()) {
        rotateFrames();
        // The colour frame is read straight into result; next_frame gets its grey version, so the two
        // never share pixels.
        if (!capture.read(result)) break;
        if (!hasFirstFrameShape(cnt + 1)) return kFailed;
        cv::cvtColor(result, next_frame, kGreyConversion);
        filterDifference(stages);
        stages.detector.searchForMovement(thresholdedImage, result, outputstream, cnt);
        // The differencing detector keeps one region: its detection's box.
        writeRegions(
            stages.detector.lastDetected ? std::optional<cv::Rect>(stages.detector.oldRect) : std::nullopt,
            {});
        if (outputFailed()) return kOutputFailed;
        if (showProcessing && showPassAndCheckEscape(stages)) return kStoppedByOperator;
        ++cnt;
        progress->update(framesRead());
        // reset() leaves the no-detection count alone, so every further empty pass resets again.
        if (stages.detector.getNoDetectCnt() > resetTimer) stages.detector.reset();
    }
    return finishRun(length, stages.detector.getDetectCnt(), start);
}

int Tracking::finishRun(const VideoLength& length, int positiveFrames, std::clock_t start) {
    progress->finish();
    capture.release();
    outputstream->close();
    if (regionsOutput) regionsOutput->close();
    if (outputFailed()) return kOutputFailed;
    if (StopRequest::requested()) return kStoppedBySignal;
    printSummary(positiveFrames, start);
    const std::string shortfall = length.shortfall(video, framesRead());
    if (shortfall.empty()) return kFinished;
    std::cerr << shortfall << std::endl;
    return kShortened;
}

int Tracking::trackAgainstBackground(const VideoLength& length, std::clock_t start) {
    // The first three frames only teach the model, so that line k is frame k + 1 as with differencing.
    std::unique_ptr<BackgroundDetector> model;
    cv::Rect box;
    cv::Mat* slots[kFirstFramesNeeded] = {&prev_frame, &current_frame, &next_frame};
    for (int index = 0; index < kFirstFramesNeeded; ++index) {
        if (!readFrame(index, *slots[index], length)) return kFailed;
        if (!model) model = std::make_unique<BackgroundDetector>(frameSize, capture.get(cv::CAP_PROP_FPS));
        model->detect(result, box);
    }
    if (showProcessing) setupBackgroundUi();
    std::cout << "Detected " << capture.get(cv::CAP_PROP_FRAME_COUNT) << " frames." << std::endl;
    int positiveFrames = 0;
    while (!StopRequest::requested()) {
        if (!capture.read(result)) break;
        if (!hasFirstFrameShape(cnt + 1)) return kFailed;
        const bool found = model->detect(result, box);
        writeRegions(found ? std::optional<cv::Rect>(box) : std::nullopt, model->lastRegions());
        if (found) {
            const int x = box.x + box.width / 2, y = box.y + box.height / 3;
            writeTrackerLine(*outputstream, cnt, cv::Point(x, y));
            cv::rectangle(result, box, kFollowedColour, kMaskRectThickness, kLineType, 0);
            cv::circle(result, cv::Point(x, y), kPositionRadius, kPositionColour, cv::FILLED, kLineType, 0);
            ++positiveFrames;
        } else {
            writeTrackerLine(*outputstream, cnt, std::nullopt);
        }
        if (outputFailed()) return kOutputFailed;
        if (showProcessing &&
            showBackgroundPassAndCheckEscape(*model, found ? std::optional<cv::Rect>(box) : std::nullopt))
            return kStoppedByOperator;
        ++cnt;
        progress->update(framesRead());
    }
    return finishRun(length, positiveFrames, start);
}

void Tracking::setupBackgroundUi() {
    cv::namedWindow(kForegroundWindow, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::moveWindow(kForegroundWindow, 0, 0);
    cv::namedWindow(kWindowName, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::moveWindow(kWindowName, kTrackingWindowPosition.x, kTrackingWindowPosition.y);
}

int Tracking::operatorKey() {
    if (!paused) {
        const int key = keyWait(kKeyWaitMs);
        if (key != kPauseKey) return key;
        paused = true;
    }
    while (true) {
        const int key = keyWait(kPausedWaitMs);
        if (key == kPauseKey) return -1;  // one step: the next frame, still paused
        if (key == kResumeKey) {
            paused = false;
            return -1;
        }
        if (key == kEscapeKey || key == kSaveKey) return key;
    }
}

bool Tracking::showBackgroundPassAndCheckEscape(const BackgroundDetector& model,
                                                const std::optional<cv::Rect>& followed) {
    // The foreground only: the view's grey outside the cameras' area is no movement.
    const cv::Mat foreground = model.foregroundView() == kForegroundValue;
    window_system::showFitted(kForegroundWindow, window_system::highlighted(result, foreground),
                              window_system::kFilterPictureBudget,
                              {"Foreground: what differs from the model of the still scene"});
    std::vector<window_system::ViewBox> boxes;
    std::string following = "no subject followed";
    if (followed) {
        boxes.push_back({*followed, kFollowedColour});
        following = "following the subject at x " + std::to_string(followed->x + followed->width / 2) +
                    ", box " + std::to_string(followed->width) + "x" + std::to_string(followed->height);
    }
    window_system::showFitted(kWindowName, result, window_system::kTrackingPictureBudget,
                              {frameLine("background"), following, window_system::kKeyHelp}, boxes);
    const int key = operatorKey();
    if ((key == kSaveKey || key == kEscapeKey) && settingsSaver) settingsSaver(settings);
    return key == kEscapeKey;
}

std::string Tracking::frameLine(const char* detector) const {
    return std::string(detector) + " detector, frame " + std::to_string(cnt + 1) +
           (paused ? " (paused)" : "");
}

int Tracking::framesRead() const {
    // The first pass reads frame 3 (counted from 0) and writes line 2; every pass reads one frame more.
    return cnt + 1;
}

bool Tracking::readFirstFrames(const VideoLength& length) {
    // Frame 0 only primes the rotation; frames 1 and 2 are the first pass's previous and current frames.
    cv::Mat* slots[kFirstFramesNeeded] = {&prev_frame, &current_frame, &next_frame};
    for (int index = 0; index < kFirstFramesNeeded; ++index) {
        if (!readFrame(index, *slots[index], length)) return false;
    }
    return true;
}

bool Tracking::readFrame(int frameIndex, cv::Mat& grey, const VideoLength& length) {
    if (!capture.read(result)) {
        // Fewer than three frames leave nothing to difference: treated like a video that cannot be read.
        std::cout << kLoadFailed << std::endl;
        const std::string promised =
            length.known() ? " (its container says " + std::to_string(length.frames()) + ")" : "";
        if (frameIndex == 0) {
            std::cerr << video << ": opens, but no frame can be read from it" << promised << std::endl;
        } else {
            std::cerr << video << ": only " << frameIndex << " frame(s) can be read" << promised
                      << "; tracking needs at least " << kFirstFramesNeeded << std::endl;
        }
        return false;
    }
    if (frameIndex == 0) {
        frameSize = result.size();
        frameType = result.type();
        if (frameType != kFrameType) {
            std::cerr << "Video " << video << " delivers " << cv::typeToString(frameType)
                      << " frames; 8-bit three-channel colour frames are needed" << std::endl;
            return false;
        }
    } else if (!hasFirstFrameShape(frameIndex)) {
        return false;
    }
    cv::cvtColor(result, grey, kGreyConversion);
    return true;
}

bool Tracking::hasFirstFrameShape(int frameIndex) {
    if (result.size() == frameSize && result.type() == frameType) return true;
    std::cerr << "Frame " << frameIndex << " of " << video << " is " << result.cols << "x" << result.rows
              << " " << cv::typeToString(result.type()) << ", but the video started with " << frameSize.width
              << "x" << frameSize.height << " " << cv::typeToString(frameType) << " frames" << std::endl;
    return false;
}

void Tracking::rotateFrames() {
    // Swapping instead of assigning keeps three distinct buffers: the oldest one is recycled as the next
    // grey frame, so no slot ever shares pixels with another.
    cv::swap(prev_frame, current_frame);
    cv::swap(current_frame, next_frame);
}

void Tracking::filterDifference(Stages& stages) {
    // Non-zero only where the newest frame differs from both frames before it.
    cv::absdiff(prev_frame, next_frame, d1);
    cv::absdiff(next_frame, current_frame, d2);
    cv::bitwise_and(d1, d2, differenceImage, cv::noArray());
    MotionDetector& detector = stages.detector;
    maskedImage = stages.masker.mask(detector.getSafeL(), detector.getSafeR(), detector.getSafeT(),
                                     detector.getSafeB(), differenceImage);
    // Letting go of the last pass's images first lets every stage write into its previous buffer.
    dilatedImage.release();
    erodedImage.release();
    thresholdedImage.release();
    dilatedImage = stages.dilator.dilate(maskedImage);
    erodedImage = stages.eroder.erode(dilatedImage);
    thresholdedImage = stages.thresholder.threshold(erodedImage);
}

bool Tracking::showPassAndCheckEscape(Stages& stages) {
    cv::rectangle(result, stages.masker.getRect(), kMaskRectColour, kMaskRectThickness, kLineType, 0);
    // New kernels act from the next pass on.
    stages.dilator.update();
    stages.eroder.update();
    // Each filter's output lit over the newest frame, so that an operator sees what it keeps of the scene.
    const struct {
        const char* window;
        const cv::Mat& image;
        const char* meaning;
    } filters[] = {
        {Masking::kWindowName, maskedImage, "Masking: the difference inside the search region"},
        {Dilation::kWindowName, dilatedImage, "Dilation: the masked difference, widened"},
        {Erosion::kWindowName, erodedImage, "Erosion: the widened difference, thinned"},
        {Thresholding::kWindowName, thresholdedImage, "Thresholding: what counts as movement"},
    };
    for (const auto& filter : filters) {
        window_system::showFitted(filter.window, window_system::highlighted(next_frame, filter.image),
                                  window_system::kFilterPictureBudget, {filter.meaning});
    }
    std::string counts;
    for (const std::string& part : MotionDetector::describePass(stages.detector.lastPass()))
        counts += (counts.empty() ? "" : "; ") + part;
    std::vector<window_system::ViewBox> boxes = {{stages.masker.getRect(), kMaskRectColour}};
    if (stages.detector.lastDetected) boxes.push_back({stages.detector.oldRect, kFollowedColour});
    window_system::showFitted(
        kWindowName, result, window_system::kTrackingPictureBudget,
        {frameLine("differencing") + ", search region in yellow", counts, window_system::kKeyHelp}, boxes);
    const int key = operatorKey();
    if ((key == kSaveKey || key == kEscapeKey) && settingsSaver) settingsSaver(tunedSettings(stages));
    return key == kEscapeKey;
}

void Tracking::setSettings(const TrackingSettings& chosen) {
    settings = chosen;
    resetTimer = chosen.resetTimer;
}

void Tracking::setSettingsSaver(SettingsSaver saver) { settingsSaver = std::move(saver); }

void Tracking::applySettings(Stages& stages) const {
    MotionDetector& detector = stages.detector;
    detector.min_movement = settings.minMovement;
    detector.max_movement = settings.maxMovement;
    detector.minArea = settings.minArea;
    detector.maxArea = settings.maxArea;
    stages.thresholder.threshold_sens = settings.thresholdSensitivity;
    stages.dilator.dilation_elem = settings.dilationElement;
    stages.dilator.dilation_size = settings.dilationSize;
    stages.eroder.erosion_elem = settings.erosionElement;
    stages.eroder.erosion_size = settings.erosionSize;
    // The trackbars end at the frame's size.
    stages.masker.maskPaddingX = std::min(settings.maskPaddingX, stages.masker.maxMaskPaddingX);
    stages.masker.maskPaddingY = std::min(settings.maskPaddingY, stages.masker.maxMaskPaddingY);
    // The defaults rebuild the very kernels the stages were made with.
    stages.dilator.update();
    stages.eroder.update();
}

TrackingSettings Tracking::tunedSettings(const Stages& stages) const {
    TrackingSettings tuned = settings;
    tuned.resetTimer = resetTimer;
    tuned.minMovement = stages.detector.min_movement;
    tuned.maxMovement = stages.detector.max_movement;
    tuned.minArea = stages.detector.minArea;
    tuned.maxArea = stages.detector.maxArea;
    tuned.thresholdSensitivity = stages.thresholder.threshold_sens;
    tuned.dilationElement = stages.dilator.dilation_elem;
    tuned.dilationSize = stages.dilator.dilation_size;
    tuned.erosionElement = stages.eroder.erosion_elem;
    tuned.erosionSize = stages.eroder.erosion_size;
    tuned.maskPaddingX = stages.masker.maskPaddingX;
    tuned.maskPaddingY = stages.masker.maskPaddingY;
    return tuned;
}

void Tracking::printSummary(int positiveFrames, std::clock_t start) {
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::cout << "Tracking complete. \n Frames Processed: " << cnt << "\nPositive frames: " << positiveFrames
              << "\nTime taken: " << seconds << std::endl;
}

void Tracking::setupUi() {
    cv::namedWindow(kWindowName, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    window_system::bindTrackbar("Reset Timer (frames)", kWindowName, resetTimer, max_resetTimer);
}
