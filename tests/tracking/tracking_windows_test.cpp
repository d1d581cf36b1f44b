// The operator windows, run headless (the tests' environment sets QT_QPA_PLATFORM=offscreen).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <opencv2/highgui.hpp>
#include <string>
#include <vector>

#include "test_clips.h"
#include "tracking/Dilation.h"
#include "tracking/Erosion.h"
#include "tracking/Masking.h"
#include "tracking/MotionDetector.h"
#include "tracking/Thresholding.h"
#include "tracking/Tracking.h"
#include "tracking/window_system.h"
#include "tracking_run.h"

namespace {

const char* const kWindows[] = {"Dilation", "Erosion", "Thresholding", "Masking", "Tracking"};

class OperatorWindows : public ::testing::Test {
  protected:
    // Trackbars point into stage objects that die with each test; no window may outlive them.
    void TearDown() override { cv::destroyAllWindows(); }
};

TEST_F(OperatorWindows, EveryTrackbarIsBoundToItsMemberWithItsDefaultAndMaximum) {
    std::ofstream unused;
    Tracking tracking("unused.avi", &unused, true);
    MotionDetector detector(320, 240);
    Masking masker(cv::Mat::zeros(240, 320, CV_8UC1));
    Erosion eroder;
    Dilation dilator;
    Thresholding thresholder;
    tracking.setupUi();
    detector.setupUi();
    masker.setupUi();
    eroder.setupUi();
    dilator.setupUi();
    thresholder.setupUi();

    struct Case {
        const char* window;
        const char* trackbar;
        int* member;
        int defaultValue;
        int maximum;
    };
    const Case cases[] = {
        {"Tracking", "Reset Timer (frames)", &tracking.resetTimer, 200, 1000},
        {"Tracking", "Minimum Movement #", &detector.min_movement, 15, 75},
        {"Tracking", "Maximum Movement #", &detector.max_movement, 100, 500},
        {"Tracking", "Minimum Movement Area", &detector.minArea, 5, 100},
        {"Tracking", "Maximum Movement Area", &detector.maxArea, 15, 100},
        {"Masking", "Mask Padding X", &masker.maskPaddingX, 120, 320},
        {"Masking", "Mask Padding Y", &masker.maskPaddingY, 50, 240},
        {"Erosion", "Erosion Element:\n 0: Rect \n 1: Cross \n 2: Ellipse", &eroder.erosion_elem, 2, 2},
        {"Erosion", "Erosion Kernel size: \n 1+x", &eroder.erosion_size, 1, 21},
        {"Dilation", "Dilation Element:\n 0: Rect \n 1: Cross \n 2: Ellipse", &dilator.dilation_elem, 2, 2},
        {"Dilation", "Dilation Kernel size: \n 1+x", &dilator.dilation_size, 1, 21},
        {"Thresholding", "Threshold Sensitivity", &thresholder.threshold_sens, 6, 50},
    };
    for (const char* window : kWindows) {
        EXPECT_EQ(cv::getWindowProperty(window, cv::WND_PROP_AUTOSIZE), cv::WINDOW_AUTOSIZE) << window;
    }
    for (const Case& c : cases) {
        EXPECT_EQ(cv::getTrackbarPos(c.trackbar, c.window), c.defaultValue) << c.trackbar;
        cv::setTrackbarPos(c.trackbar, c.window, 1);
        EXPECT_EQ(*c.member, 1) << c.trackbar << " moves its member";
        // Positions past the end clamp to the trackbar's maximum.
        cv::setTrackbarPos(c.trackbar, c.window, c.maximum + 10);
        EXPECT_EQ(*c.member, c.maximum) << c.trackbar;
    }
}

TEST_F(OperatorWindows, StagesPlaceTheirWindows) {
    Dilation dilator;
    Erosion eroder;
    Thresholding thresholder;
    Masking masker(cv::Mat::zeros(240, 320, CV_8UC1));
    MotionDetector detector(320, 240);
    dilator.setupUi();
    eroder.setupUi();
    thresholder.setupUi();
    masker.setupUi();
    detector.setupUi();
    struct Case {
        const char* window;
        cv::Point topLeft;
    };
    const Case cases[] = {{"Dilation", {0, 0}},
                          {"Erosion", {640, 0}},
                          {"Thresholding", {1280, 0}},
                          {"Masking", {0, 540}},
                          {"Tracking", {960, 540}}};
    // Where the image sits inside its window depends on the window's decorations, which are the same for
    // every stage; so each image's corner lies at the same offset from the position its stage chose. The
    // pictures are as wide as the stages' own, so that no trackbar is wider than its window's picture.
    std::vector<cv::Point> offsets;
    for (const Case& c : cases) {
        cv::imshow(c.window, cv::Mat::zeros(60, 640, CV_8UC1));
        cv::waitKey(1);
        offsets.push_back(cv::getWindowImageRect(c.window).tl() - c.topLeft);
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
        EXPECT_EQ(offsets[i], offsets[0]) << cases[i].window;
        EXPECT_GE(offsets[i].y, 0) << cases[i].window;
        EXPECT_LT(offsets[i].y, 100) << cases[i].window;
    }
}

// Runs the tracker with its windows; afterPass is called in place of the key wait of every pass, with the
// number of the pass's line, and returns the key "pressed".
TrackingRun trackWithWindows(const std::string& video, const std::string& directory,
                             const std::function<int(int)>& afterPass) {
    int lineNumber = 2;
    return runTracking(video, directory, true, [&](Tracking& tracking) {
        tracking.setKeyWait([&](int delayMs) {
            const int key = cv::waitKey(delayMs);  // still lets the windows handle their events
            const int scripted = afterPass(lineNumber++);
            return scripted >= 0 ? scripted : key;
        });
    });
}

bool isDetection(const std::string& line) { return line.find(" - -") == std::string::npos; }

class TrackingWithWindows : public OperatorWindows {
  protected:
    void SetUp() override {
        directory = test_clips::freshDirectory("run");
        video = directory + "/clip.avi";
        ASSERT_TRUE(test_clips::MovingSubject().write(video, kFrames));
    }

    static constexpr int kFrames = 30;
    std::string directory;
    std::string video;
};

TEST_F(TrackingWithWindows, ShowsFiveWindowsWhileRunning) {
    std::vector<std::string> missing;
    int passes = 0;
    const TrackingRun run = trackWithWindows(video, directory, [&](int) {
        if (passes++ == 0) {
            for (const char* window : kWindows) {
                if (cv::getWindowProperty(window, cv::WND_PROP_AUTOSIZE) != cv::WINDOW_AUTOSIZE) {
                    missing.push_back(window);
                }
            }
        }
        return -1;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(missing.empty()) << missing.size() << " windows missing, first " << missing.front();
    EXPECT_EQ(passes, kFrames - 3);
    EXPECT_EQ(static_cast<int>(run.lines.size()), kFrames - 3);
    EXPECT_EQ(cv::getTrackbarPos("Reset Timer (frames)", "Tracking"), 200);
}

TEST_F(TrackingWithWindows, MovedTrackbarChangesTheResultFromTheNextPass) {
    const TrackingRun unchanged = trackWithWindows(video, directory, [](int) { return -1; });
    ASSERT_EQ(unchanged.status, 0);
    ASSERT_TRUE(std::all_of(unchanged.lines.begin(), unchanged.lines.end(), isDetection))
        << "the subject is found on every pass while no trackbar moves";
    cv::destroyAllWindows();

    struct Case {
        const char* trackbar;
        const char* window;
        int position;
        int firstChangedLine;
    };
    constexpr int kMovedOnLine = 11;
    const Case cases[] = {
        // The detector reads its limits on every pass.
        {"Maximum Movement #", "Tracking", 0, kMovedOnLine + 1},
        // A kernel is rebuilt once per pass, before the key wait in which the trackbar moved; so it acts
        // one pass later than the detector's limits.
        {"Dilation Kernel size: \n 1+x", "Dilation", 21, kMovedOnLine + 2},
    };
    for (const Case& c : cases) {
        const TrackingRun run = trackWithWindows(video, directory, [&](int line) {
            if (line == kMovedOnLine) cv::setTrackbarPos(c.trackbar, c.window, c.position);
            return -1;
        });
        ASSERT_EQ(run.status, 0) << c.trackbar;
        ASSERT_EQ(run.lines.size(), unchanged.lines.size()) << c.trackbar;
        const int firstChanged = c.firstChangedLine - 2;
        for (int i = 0; i < firstChanged; ++i) EXPECT_EQ(run.lines[i], unchanged.lines[i]) << c.trackbar;
        for (size_t i = firstChanged; i < run.lines.size(); ++i) {
            EXPECT_FALSE(isDetection(run.lines[i])) << c.trackbar << ": " << run.lines[i];
        }
        cv::destroyAllWindows();
    }
}

TEST_F(TrackingWithWindows, EscapeStopsAtOnceAndLeavesTheStreamOpen) {
    const TrackingRun run = trackWithWindows(video, directory, [](int) { return 27; });
    EXPECT_EQ(run.status, -2);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0].rfind("2 ", 0), 0u) << run.lines[0];
    EXPECT_TRUE(run.streamStillOpen);
    EXPECT_EQ(run.console.find("Tracking complete"), std::string::npos);
}

// Space holds the run on a frame until Space steps one frame on or Enter resumes; no frame is lost or
// repeated by pausing.
TEST_F(TrackingWithWindows, SpacePausesAndStepsWithoutChangingTheLines) {
    const TrackingRun plain = trackWithWindows(video, directory, [](int) { return -1; });
    // The keys in the order the run asks for them, and the frame number the run stood at when asked.
    const std::vector<int> keys = {-1, ' ', -1, -1, ' ', -1, Tracking::kResumeKey};
    std::vector<int> framesAsked;
    std::vector<int> delays;
    std::size_t next = 0;
    const TrackingRun paused = runTracking(video, directory, true, [&](Tracking& tracking) {
        tracking.setKeyWait([&](int delayMs) {
            cv::waitKey(1);
            framesAsked.push_back(tracking.cnt);
            delays.push_back(delayMs);
            return next < keys.size() ? keys[next++] : -1;
        });
    });
    EXPECT_EQ(paused.status, 0);
    EXPECT_EQ(paused.lines, plain.lines);
    ASSERT_GE(framesAsked.size(), keys.size());
    // Paused on the second pass's frame; the waits there are long ones and the frame stays.
    EXPECT_EQ(framesAsked[2], framesAsked[1]);
    EXPECT_EQ(framesAsked[3], framesAsked[1]);
    EXPECT_EQ(delays[2], Tracking::kPausedWaitMs);
    // Space stepped one frame on, still paused there; Enter resumed with short waits again.
    EXPECT_EQ(framesAsked[5], framesAsked[1] + 1);
    EXPECT_EQ(delays[5], Tracking::kPausedWaitMs);
    EXPECT_LT(delays[7], Tracking::kPausedWaitMs);
    EXPECT_EQ(framesAsked[7], framesAsked[1] + 2);
}

// A panorama wider than the screen is shown scaled down, each window within its tile, while the tracker
// lines keep the full frame's coordinates.
TEST_F(TrackingWithWindows, WidePicturesAreShownScaledAndTrackedAtFullSize) {
    test_clips::MovingSubject wide;
    wide.size = {2400, 600};
    wide.side = 300;
    wide.start = {1500, 150};
    wide.step = 12;
    const std::string wideVideo = directory + "/wide.avi";
    ASSERT_TRUE(wide.write(wideVideo, 8));
    const TrackingRun shown = trackWithWindows(wideVideo, directory, [](int) { return -1; });
    struct Budget {
        const char* window;
        cv::Size budget;
    };
    const Budget budgets[] = {{"Tracking", window_system::kTrackingPictureBudget},
                              {"Dilation", window_system::kFilterPictureBudget},
                              {"Erosion", window_system::kFilterPictureBudget},
                              {"Thresholding", window_system::kFilterPictureBudget},
                              {"Masking", window_system::kFilterPictureBudget}};
    for (const Budget& b : budgets) {
        const cv::Rect picture = cv::getWindowImageRect(b.window);
        EXPECT_LE(picture.width, b.budget.width) << b.window;
        EXPECT_GT(picture.width, b.budget.width / 2) << b.window << ": scaled to fit, not shrunk further";
    }
    cv::destroyAllWindows();
    const TrackingRun hidden = runTracking(wideVideo, directory, false, [](Tracking&) {});
    EXPECT_EQ(shown.lines, hidden.lines);
    ASSERT_FALSE(shown.lines.empty());
    // The subject lies right of anything a scaled picture holds: its x shows full-size coordinates.
    int beyondTheView = 0;
    for (const std::string& line : shown.lines) {
        if (isDetection(line)) beyondTheView += std::stoi(line.substr(line.find(' ') + 1)) > 1500 ? 1 : 0;
    }
    EXPECT_GT(beyondTheView, 0);
}

TEST_F(TrackingWithWindows, OtherKeysDoNotStopTheRun) {
    const TrackingRun run = trackWithWindows(video, directory, [](int) { return 'q'; });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(static_cast<int>(run.lines.size()), kFrames - 3);
}

TEST_F(TrackingWithWindows, SaveKeyAndEscapeHandOverTheTunedValues) {
    std::vector<TrackingSettings> saved;
    TrackingSettings start;
    start.maxMovement = 300;
    int lineNumber = 2;
    const TrackingRun run = runTracking(video, directory, true, [&](Tracking& tracking) {
        tracking.setSettings(start);
        tracking.setSettingsSaver([&](const TrackingSettings& tuned) { saved.push_back(tuned); });
        tracking.setKeyWait([&](int delayMs) {
            cv::waitKey(delayMs);
            switch (lineNumber++) {
                case 5:
                    cv::setTrackbarPos("Minimum Movement Area", "Tracking", 3);
                    cv::setTrackbarPos("Erosion Kernel size: \n 1+x", "Erosion", 4);
                    return static_cast<int>(Tracking::kSaveKey);
                case 8:
                    cv::setTrackbarPos("Mask Padding Y", "Masking", 9);
                    return 27;
                default:
                    return -1;
            }
        });
    });
    EXPECT_EQ(run.status, Tracking::kStoppedByOperator);
    ASSERT_EQ(saved.size(), 2u);
    TrackingSettings expected = start;
    expected.minArea = 3;
    expected.erosionSize = 4;
    EXPECT_TRUE(saved[0] == expected) << tracking_settings::commandLineOptions(saved[0]);
    expected.maskPaddingY = 9;
    EXPECT_TRUE(saved[1] == expected) << tracking_settings::commandLineOptions(saved[1]);
    EXPECT_EQ(cv::getTrackbarPos("Maximum Movement #", "Tracking"), 300)
        << "the run starts from the settings";
}

TEST_F(TrackingWithWindows, BackgroundDetectorShowsItsForegroundAndTheFollowedSubject) {
    std::vector<TrackingSettings> saved;
    std::vector<std::string> shown;
    int lineNumber = 2;
    const TrackingRun run = runTracking(video, directory, true, [&](Tracking& tracking) {
        TrackingSettings background;
        background.detector = DetectorKind::Background;
        tracking.setSettings(background);
        tracking.setSettingsSaver([&](const TrackingSettings& tuned) { saved.push_back(tuned); });
        tracking.setKeyWait([&](int delayMs) {
            cv::waitKey(delayMs);
            if (lineNumber++ < 12) return -1;
            for (const char* window : {"Foreground", "Tracking", "Dilation"}) {
                if (cv::getWindowProperty(window, cv::WND_PROP_AUTOSIZE) == cv::WINDOW_AUTOSIZE)
                    shown.push_back(window);
            }
            return 27;
        });
    });
    EXPECT_EQ(run.status, Tracking::kStoppedByOperator);
    EXPECT_EQ(run.lines.size(), 11u);  // lines 2 to 12, Escape on the last
    EXPECT_EQ(shown, (std::vector<std::string>{"Foreground", "Tracking"}));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].detector, DetectorKind::Background);
}

TEST(WindowSystem, WindowsNeedAnOffscreenPlatformOrAnXDisplayThatAnswers) {
    struct Case {
        const char* platform;
        const char* display;
        bool available;
    };
    // Display :4242 is assumed to have no X server behind it.
    const Case cases[] = {
        {"offscreen", nullptr, true}, {"minimal:enable_fonts", nullptr, true},
        {nullptr, nullptr, false},    {"", ":4242", false},
        {"xcb", ":4242", false},      {"xcb:foo", nullptr, false},
    };
    for (const Case& c : cases) {
        test_clips::ScopedEnvironment platform("QT_QPA_PLATFORM", c.platform);
        test_clips::ScopedEnvironment display("DISPLAY", c.display);
        std::string reason;
        EXPECT_EQ(window_system::canOpenWindows(reason), c.available)
            << (c.platform ? c.platform : "(unset)") << ", " << (c.display ? c.display : "(unset)");
        EXPECT_EQ(reason.empty(), c.available) << reason;
    }
}

TEST_F(TrackingWithWindows, WithoutADisplayFailsBeforeAnyFrameInsteadOfAborting) {
    test_clips::ScopedEnvironment platform("QT_QPA_PLATFORM", nullptr);
    test_clips::ScopedEnvironment display("DISPLAY", ":4242");
    const TrackingRun run = trackWithWindows(video, directory, [](int) { return -1; });
    EXPECT_EQ(run.status, -1);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_TRUE(run.streamStillOpen);
    EXPECT_NE(run.errors.find("Cannot show the tracking windows for " + video), std::string::npos)
        << run.errors;
    EXPECT_EQ(run.console.find("Detected"), std::string::npos) << run.console;
}

}  // namespace

namespace {

// The overlay names the pass's contour count and box area beside the limits that decide a detection.
TEST(OperatorOverlay, ShowsTheCountsBesideTheirLimits) {
    MotionDetector::PassReport report;
    report.contours = 17;
    report.boxPercent = 6.25;
    report.detected = true;
    report.minMovement = 15;
    report.maxMovement = 100;
    report.minArea = 5;
    report.maxArea = 15;
    EXPECT_EQ(
        MotionDetector::describePass(report),
        (std::vector<std::string>{"contours 17 (detects at 15 < n < 100)",
                                  "box 6.2% of the frame (detects at 5% < area < 15%)", "movement found"}));
}

// A window's view: its lines in a band of their own above the picture, which they never cover, the picture
// scaled into what is left of the budget, and a box drawn thick whatever the scale.
TEST(OperatorOverlay, TheBandHasRowsOfItsOwnAndBoxesStayThickWhenScaled) {
    const cv::Vec3b red(0, 0, 200);
    const cv::Mat picture(600, 1200, CV_8UC3, cv::Scalar(red[0], red[1], red[2]));
    const cv::Scalar green(0, 255, 0);
    const cv::Mat view = window_system::composeView(picture, {600, 400}, {"one", "two", "three"},
                                                    {{cv::Rect(600, 300, 200, 100), green}});
    const int band = 3 * window_system::kBandLineHeight + 8;
    // Three lines leave 332 rows: the picture is halved to 600x300 below them.
    ASSERT_EQ(view.size(), cv::Size(600, band + 300));
    double brightest = 0;
    cv::minMaxLoc(view(cv::Rect(0, 0, 100, band)).reshape(1), nullptr, &brightest);
    EXPECT_GT(brightest, 200) << "light text in the band";
    EXPECT_NE(view.at<cv::Vec3b>(band - 2, 2), red) << "the band is not the picture";
    EXPECT_EQ(view.at<cv::Vec3b>(band, 2), red) << "the picture starts right below the band";
    EXPECT_EQ(view.at<cv::Vec3b>(band + 20, 20), red);
    // The box's left edge at x 300 of the view, three pixels wide, halfway down the box.
    const int row = band + 175;
    int edge = 0;
    for (int x = 295; x <= 305; ++x) edge += view.at<cv::Vec3b>(row, x) == cv::Vec3b(0, 255, 0) ? 1 : 0;
    EXPECT_GE(edge, window_system::kViewBoxThickness) << "a line an operator sees";
}

// A filter's output lit over the darkened frame: where it is shows, faint differences too, and the rest is
// the scene, not black.
TEST(OperatorOverlay, AFiltersOutputIsLitOverTheDarkenedScene) {
    const cv::Mat frame(40, 40, CV_8UC1, cv::Scalar(100));
    cv::Mat mask = cv::Mat::zeros(40, 40, CV_8UC1);
    mask(cv::Rect(0, 0, 10, 10)).setTo(255);
    mask(cv::Rect(20, 20, 10, 10)).setTo(4);
    const cv::Mat view = window_system::highlighted(frame, mask);
    ASSERT_EQ(view.type(), CV_8UC3);
    EXPECT_EQ(view.at<cv::Vec3b>(5, 5), cv::Vec3b(255, 255, 0));
    EXPECT_EQ(view.at<cv::Vec3b>(35, 5), cv::Vec3b(40, 40, 40)) << "the scene at 40%";
    const cv::Vec3b faint = view.at<cv::Vec3b>(25, 25);  // a quarter lit
    EXPECT_GT(faint[0], 80);
    EXPECT_LT(faint[2], 40);
}

}  // namespace
