#include "tracking/Tracking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sample/sample_scene.h"
#include "test_clips.h"
#include "tracking_run.h"

namespace {

TrackingRun track(const std::string& video, const std::string& directory, int resetTimer = 200) {
    return runTracking(video, directory, false,
                       [&](Tracking& tracking) { tracking.resetTimer = resetTimer; });
}

// A subject that stands still: frames differ nowhere, so every line is a no-detection line.
cv::Mat stillFrame(int) { return test_clips::subjectFrame({160, 120}, {40, 30}, 48); }

struct Position {
    int frame, x, y;
};

std::vector<Position> detections(const std::vector<std::string>& lines) {
    std::vector<Position> positions;
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        Position p{};
        if (fields >> p.frame >> p.x >> p.y) positions.push_back(p);
    }
    return positions;
}

TEST(Tracking, VideoLengthDecidesLinesAndSummary) {
    struct Case {
        int frames;  // 0: no file at all
        int status;
        int lines;
        const char* console;
    };
    const Case cases[] = {
        {0, -1, 0, "Failed to load video\n"},
        {1, -1, 0, "Failed to load video\n"},
        {2, -1, 0, "Failed to load video\n"},
        {3, 0, 0, "Tracking complete. \n Frames Processed: 2\nPositive frames: 0\nTime taken: "},
        {12, 0, 9, "Tracking complete. \n Frames Processed: 11\nPositive frames: 0\nTime taken: "},
    };
    for (const Case& c : cases) {
        const std::string directory = test_clips::freshDirectory("frames" + std::to_string(c.frames));
        const std::string video = directory + "/clip.avi";
        if (c.frames > 0) {
            ASSERT_TRUE(test_clips::writeClip(video, c.frames, {160, 120}, stillFrame));
        }
        const TrackingRun run = track(video, directory);
        EXPECT_EQ(run.status, c.status) << c.frames << " frames";
        EXPECT_NE(run.console.find(c.console), std::string::npos) << c.frames << " frames:\n" << run.console;
        ASSERT_EQ(static_cast<int>(run.lines.size()), c.lines) << c.frames << " frames";
        for (int i = 0; i < c.lines; ++i) EXPECT_EQ(run.lines[i], std::to_string(i + 2) + " - -");
        // The stream is closed on a normal end only; otherwise it stays the caller's to close.
        EXPECT_EQ(run.streamStillOpen, c.status != 0) << c.frames << " frames";
        if (c.status == 0) {
            EXPECT_NE(run.console.find("Detected " + std::to_string(c.frames) + " frames.\n"),
                      std::string::npos);
        }
    }
}

TEST(Tracking, MovingSubjectIsFoundNearItsTruePosition) {
    const std::string directory = test_clips::freshDirectory("moving");
    const test_clips::MovingSubject subject;
    constexpr int kFrames = 40;
    ASSERT_TRUE(subject.write(directory + "/clip.avi", kFrames));

    const TrackingRun run = track(directory + "/clip.avi", directory);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(static_cast<int>(run.lines.size()), kFrames - 3);
    int near = 0;
    const auto found = detections(run.lines);
    for (const Position& p : found) {
        // The line numbered k carries the detection of video frame k + 1; the tracker marks the point
        // half way across and a third of the way down the subject.
        const cv::Point truth = subject.corner(p.frame + 1) + cv::Point(subject.side / 2, subject.side / 3);
        if (std::abs(p.x - truth.x) <= 8 && std::abs(p.y - truth.y) <= 8) ++near;
    }
    EXPECT_GE(near, (kFrames - 3) * 8 / 10)
        << near << " of " << found.size() << " detections near the subject";
    EXPECT_NE(run.console.find("Positive frames: " + std::to_string(found.size()) + "\n"), std::string::npos);
}

TEST(Tracking, SampleSceneSubjectIsFollowedAcrossThePanorama) {
    const std::string directory = test_clips::freshDirectory("sample");
    sample::SceneOptions options;
    options.frames = 40;
    options.cameras = 0;
    ASSERT_TRUE(sample::writeSample(options, directory, true));
    const sample::SampleScene scene(options);
    constexpr double kNearPixels = 15;  // in a 640 x 360 panorama

    const TrackingRun run = track(directory + "/panorama.avi", directory);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(static_cast<int>(run.lines.size()), options.frames - 3);
    int near = 0;
    double worst = 0;
    for (const Position& p : detections(run.lines)) {
        // The line numbered k carries the detection of video frame k + 1. The tracker reports the point
        // half way across and a third of the way down its box: the sample's trackerPoint of the true box.
        const cv::Point2d truth = scene.trackerPoint(p.frame + 1);
        const double error = std::hypot(p.x - truth.x, p.y - truth.y);
        worst = std::max(worst, error);
        if (error <= kNearPixels) ++near;
    }
    EXPECT_GE(near, (options.frames - 3) * 8 / 10)
        << near << " detections near the subject, worst error " << worst;
}

TEST(Tracking, SearchRegionResetsAfterTheResetTimer) {
    // The subject moves on the left, stands still, then moves again on the right, outside the padded
    // region of its last detection: only a reset of the search region lets the tracker find it there.
    const std::string directory = test_clips::freshDirectory("reset");
    const cv::Size size(640, 360);
    constexpr int kSide = 130, kSpacing = 16;
    auto corner = [](int k) {
        if (k < 15) return cv::Point(130 + 3 * k, 100);
        if (k < 25) return cv::Point(130 + 3 * 14, 100);
        return cv::Point(410, 150 + 3 * (k - 25));
    };
    const std::string video = directory + "/clip.avi";
    ASSERT_TRUE(test_clips::writeClip(
        video, 45, size, [&](int k) { return test_clips::subjectFrame(size, corner(k), kSide, kSpacing); }));
    struct Case {
        int resetTimer;
        bool foundOnTheRight;
    };
    for (const Case c : {Case{200, false}, Case{3, true}, Case{0, true}}) {
        const TrackingRun run = track(video, directory, c.resetTimer);
        ASSERT_EQ(run.status, 0);
        bool left = false, right = false;
        for (const Position& p : detections(run.lines)) (p.x < 320 ? left : right) = true;
        EXPECT_TRUE(left) << "reset timer " << c.resetTimer;
        EXPECT_EQ(right, c.foundOnTheRight) << "reset timer " << c.resetTimer;
    }
}

}  // namespace
