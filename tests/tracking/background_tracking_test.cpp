// The background detector: the tracker's own lines and results, on scenes the differencing chain loses.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "sample/sample_scene.h"
#include "test_clips.h"
#include "tracking/Tracking.h"
#include "tracking/subject_follower.h"
#include "tracking_run.h"

namespace {

TrackingRun trackAgainstBackground(const std::string& video, const std::string& directory) {
    return runTracking(video, directory, false, [](Tracking& tracking) {
        TrackingSettings settings;
        settings.detector = DetectorKind::Background;
        tracking.setSettings(settings);
    });
}

struct Line {
    int number = 0;
    bool detected = false;
    cv::Point point;
};

Line parse(const std::string& text) {
    std::istringstream fields(text);
    Line line;
    fields >> line.number;
    line.detected = static_cast<bool>(fields >> line.point.x >> line.point.y);
    return line;
}

// Textured still scene with sensor noise and black borders, as a stitched panorama has. From frame
// `jumpAt` on everything is 40% brighter, and from `shiftAt` on the scene lies 9 pixels further right, as
// after a recalibration of the stitcher.
cv::Mat noisyStill(int frame, int jumpAt, int shiftAt) {
    cv::Mat texture(180, 340, CV_8UC3);
    cv::RNG pattern(7);
    pattern.fill(texture, cv::RNG::UNIFORM, 40, 200);
    cv::GaussianBlur(texture, texture, cv::Size(5, 5), 0);
    cv::Mat image = texture.colRange(frame >= shiftAt ? 11 : 20, frame >= shiftAt ? 331 : 340).clone();
    // Black borders, as a stitched panorama has.
    cv::Mat noise(image.size(), CV_16SC3);
    cv::RNG(frame + 1).fill(noise, cv::RNG::NORMAL, 0, 3);
    cv::Mat noisy;
    image.convertTo(noisy, CV_16SC3, frame >= jumpAt ? 1.4 : 1.0);
    noisy += noise;
    noisy.convertTo(image, CV_8UC3);
    image.rowRange(0, 20).setTo(0);
    image.colRange(0, 24).setTo(0);
    return image;
}

TEST(BackgroundTracking, WalkerIsFollowedThroughWaterLeavesNoiseAndAPasserBy) {
    const std::string directory = test_clips::freshDirectory("background-walker");
    sample::SceneOptions options;
    options.frames = 60;
    options.cameras = 0;
    options.subject = sample::SubjectKind::Walker;
    options.subjectAreaPercent = 3;
    options.subjectSpeed = 300;
    options.path = sample::SubjectPath::BackAndForth;
    options.water = options.foliage = options.passerBy = true;
    options.noise = 4;
    ASSERT_TRUE(sample::writeSample(options, directory, true));
    const sample::SampleScene scene(options);

    const TrackingRun run = trackAgainstBackground(directory + "/panorama.avi", directory);
    ASSERT_EQ(run.status, Tracking::kFinished);
    ASSERT_EQ(static_cast<int>(run.lines.size()), options.frames - 3);
    int near = 0, detected = 0;
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        const Line line = parse(run.lines[i]);
        ASSERT_EQ(line.number, static_cast<int>(i) + 2) << run.lines[i];
        if (!line.detected) continue;
        ++detected;
        // Line k is video frame k + 1; the point is the box's centre column, a third of the way down.
        const cv::Rect2d box = scene.subjectBox(line.number + 1);
        const cv::Point2d truth = scene.trackerPoint(line.number + 1);
        const double error = std::hypot(line.point.x - truth.x, line.point.y - truth.y);
        EXPECT_LT(error, box.width) << run.lines[i] << ", truth " << truth;
        near += error <= box.width / 2;
    }
    // The model learns the scene for a few frames and takes a subject on only once it has moved a little.
    EXPECT_GE(near, static_cast<int>(run.lines.size()) - 8) << detected << " detections";
    EXPECT_NE(run.console.find("Positive frames: " + std::to_string(detected) + "\n"), std::string::npos);
}

TEST(BackgroundTracking, NoiseAnExposureJumpAndARecalibrationAreNoDetection) {
    const std::string directory = test_clips::freshDirectory("background-still");
    ASSERT_TRUE(test_clips::writeClip(directory + "/clip.avi", 50, {320, 180},
                                      [](int frame) { return noisyStill(frame, 15, 30); }));
    const TrackingRun run = trackAgainstBackground(directory + "/clip.avi", directory);
    ASSERT_EQ(run.status, Tracking::kFinished);
    ASSERT_EQ(run.lines.size(), 47u);
    for (const std::string& line : run.lines) EXPECT_FALSE(parse(line).detected) << line;

    // Three frames: the model learns them and no line is written.
    ASSERT_TRUE(test_clips::writeClip(directory + "/three.avi", 3, {320, 180},
                                      [](int frame) { return noisyStill(frame, 99, 99); }));
    const TrackingRun shortest = trackAgainstBackground(directory + "/three.avi", directory);
    EXPECT_EQ(shortest.status, Tracking::kFinished);
    EXPECT_TRUE(shortest.lines.empty());
    EXPECT_NE(shortest.console.find("Frames Processed: 2\nPositive frames: 0"), std::string::npos);
}

// A region of w x h pixels centred at (x, y), as solid as a silhouette.
SubjectFollower::Region region(double x, double y, int w, int h, double clutter = 0) {
    return {cv::Rect(static_cast<int>(x - w / 2), static_cast<int>(y - h / 2), w, h), 0.6 * w * h, clutter};
}

TEST(SubjectFollower, KeepsItsSubjectThroughDistractionsCrossingsAndShortGaps) {
    SubjectFollower follower({640, 360}, 25);
    int reported = 0, bridged = 0;
    for (int frame = 0; frame < 120; ++frame) {
        const double x = 60 + 4 * frame;  // the subject walks right
        std::vector<SubjectFollower::Region> regions;
        const bool hidden = frame >= 50 && frame < 56;  // behind something for 6 frames
        if (!hidden) regions.push_back(region(x, 250, 30, 80));
        // Water: a large, always moving region.
        regions.push_back(region(500, 120, 120, 40, 0.9));
        // A smaller passer-by walking left crosses the subject around frame 70, joined with it for a while.
        regions.push_back(region(620 - 3 * frame, 240, 18, 48));
        // Flicker: a region as large as the subject for two frames far away.
        if (frame == 90 || frame == 91) regions.push_back(region(100, 100, 40, 90));
        cv::Rect box;
        if (!follower.follow(regions, box)) {
            EXPECT_TRUE(frame < 3 || hidden) << "lost on frame " << frame;
            continue;
        }
        ++reported;
        bridged += hidden;
        const double centre = box.x + box.width / 2.0;
        EXPECT_NEAR(centre, x, hidden ? 15 : 10) << "frame " << frame;
        EXPECT_NEAR(box.y + box.height / 2.0, 250, 15) << "frame " << frame;
    }
    EXPECT_GE(reported, 110);
    EXPECT_GT(bridged, 0);
}

TEST(SubjectFollower, TakesOnOnlyWhatMovesConsistentlyAndForgetsWhatLeft) {
    SubjectFollower follower({640, 360}, 25);
    cv::Rect box;
    // Regions that jump about are never taken on.
    for (int frame = 0; frame < 20; ++frame) {
        EXPECT_FALSE(follower.follow({region(frame % 2 ? 100 : 500, frame % 3 ? 80 : 280, 30, 60)}, box))
            << frame;
    }
    // A steady one is, after a few frames; once it is gone for good it is forgotten.
    int firstReport = -1;
    for (int frame = 0; frame < 10; ++frame) {
        if (follower.follow({region(300 + 3 * frame, 200, 30, 60)}, box) && firstReport < 0)
            firstReport = frame;
    }
    EXPECT_GE(firstReport, 1);
    EXPECT_LE(firstReport, 3);
    int reportedAfterLeaving = 0;
    for (int frame = 0; frame < 60; ++frame) reportedAfterLeaving += follower.follow({}, box);
    EXPECT_LE(reportedAfterLeaving, 10);
    EXPECT_FALSE(follower.follow({}, box));
}

}  // namespace
