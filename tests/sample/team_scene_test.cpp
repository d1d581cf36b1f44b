// The sample's team scene (players and a ball on a pitch) and the walker's rows: what is drawn is what the
// truth says, the players move like a team, the same options give the same frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core/persistence.hpp>
#include <opencv2/imgproc.hpp>

#include "pitch.h"
#include "sample_scene.h"
#include "sample_writer.h"
#include "team_motion.h"
#include "temp_directory.h"

namespace {

using sample::SampleScene;
using sample::SceneOptions;

SceneOptions teamScene(int frames) {
    SceneOptions options;
    options.subject = sample::SubjectKind::Team;
    options.players = 12;
    options.ball = true;
    options.frames = frames;
    options.cameras = 0;
    return options;
}

// The boxes of every player and the ball on a frame.
std::vector<cv::Rect2d> movers(const SampleScene& scene, int frame) {
    std::vector<cv::Rect2d> boxes = scene.playerBoxes(frame);
    if (const auto ball = scene.ballBox(frame)) boxes.push_back(*ball);
    return boxes;
}

// A box grown by the reach of a runner's strides past its sides and of the anti-aliased edge.
cv::Rect2d withStrides(const cv::Rect2d& box) {
    const double side = 0.4 * box.width + 2, foot = 0.05 * box.height + 2;
    return cv::Rect2d(box.x - side, box.y - 2, box.width + 2 * side, box.height + 2 + foot);
}

TEST(TeamScene, PlayersAndTheBallAreDrawnWhereTheTruthSaysAndNothingElseMoves) {
    // Players large enough that a box a few pixels off shows.
    SceneOptions options = teamScene(40);
    options.playerAreaPercent = 0.2;
    options.players = 10;
    const SampleScene scene(options);
    int checked = 0;
    for (const auto& [frame, later] : {std::pair<int, int>{0, 20}, std::pair<int, int>{10, 30},
                                       std::pair<int, int>{20, 39}, std::pair<int, int>{5, 35}}) {
        cv::Mat difference, grey, changed;
        cv::absdiff(scene.panoramaFrame(frame), scene.panoramaFrame(later), difference);
        cv::cvtColor(difference, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, changed, 0, 255, cv::THRESH_BINARY);
        std::vector<cv::Rect2d> boxes = movers(scene, frame);
        const std::vector<cv::Rect2d> after = movers(scene, later);
        ASSERT_EQ(boxes.size(), 11u);
        boxes.insert(boxes.end(), after.begin(), after.end());
        // Every changed pixel belongs to a player or the ball on one of the two frames.
        cv::Mat explained = changed.clone();
        for (const cv::Rect2d& box : boxes) {
            const cv::Rect2d reach = withStrides(box);
            cv::rectangle(explained, cv::Point(cvFloor(reach.x), cvFloor(reach.y)),
                          cv::Point(cvCeil(reach.br().x), cvCeil(reach.br().y)), 0, cv::FILLED);
        }
        EXPECT_EQ(cv::countNonZero(explained), 0) << "frames " << frame << " and " << later;
        // Every player (not the ball, which may hide behind one) who stands clear of everyone else on both
        // frames is drawn over a good part of its box, centred on it.
        for (int player = 0; player < options.players; ++player) {
            const cv::Rect2d box = boxes[player];
            const cv::Rect2d reach = withStrides(box);
            bool clear = true;
            for (std::size_t other = 0; other < boxes.size(); ++other) {
                if (other != static_cast<std::size_t>(player) &&
                    (withStrides(boxes[other]) & reach).area() > 0)
                    clear = false;
            }
            if (!clear) continue;
            const cv::Rect region =
                cv::Rect(cvFloor(reach.x), cvFloor(reach.y), cvCeil(reach.width), cvCeil(reach.height)) &
                cv::Rect(0, 0, options.width, options.height);
            const cv::Moments figure = cv::moments(changed(region), true);
            ASSERT_GT(figure.m00, 0.3 * box.area()) << "player " << player << " on frame " << frame;
            const cv::Point2d centroid(region.x + figure.m10 / figure.m00,
                                       region.y + figure.m01 / figure.m00);
            EXPECT_NEAR(centroid.x, box.x + box.width / 2, 0.2 * box.width)
                << "player " << player << " " << frame;
            EXPECT_NEAR(centroid.y, box.y + box.height / 2, 0.08 * box.height)
                << "player " << player << " " << frame;
            ++checked;
        }
    }
    EXPECT_GE(checked, 4);
}

TEST(TeamScene, PlayersRunInLooseGroupsThatDriftOverThePitchTogether) {
    SceneOptions options = teamScene(750);
    options.players = 22;
    const sample::Pitch pitch(options);
    const sample::TeamMotion motion(options, pitch);
    double lowestCentre = 1e9, highestCentre = -1e9, widestSpread = 0;
    for (int frame = 0; frame < options.frames; ++frame) {
        double left = 1e9, right = -1e9, sum = 0;
        for (int player = 0; player < motion.players(); ++player) {
            const cv::Point2d at = motion.player(player, frame).ground;
            // On the pitch and in view, never faster than a sprint.
            EXPECT_LE(std::abs(at.x), sample::Pitch::kLength / 2) << player << " " << frame;
            EXPECT_GE(at.y, 0);
            EXPECT_LE(at.y, sample::Pitch::kWidth);
            EXPECT_LE(std::abs(at.x), pitch.halfWidthInView(at.y));
            if (frame > 0) {
                const double speed = cv::norm(at - motion.player(player, frame - 1).ground) * options.fps;
                EXPECT_LE(speed, 8.5 + 1e-9) << player << " " << frame;
            }
            left = std::min(left, at.x);
            right = std::max(right, at.x);
            sum += at.x;
        }
        widestSpread = std::max(widestSpread, right - left);
        lowestCentre = std::min(lowestCentre, sum / motion.players());
        highestCentre = std::max(highestCentre, sum / motion.players());
        EXPECT_LE(std::abs(motion.ball(frame).x), sample::Pitch::kLength / 2 + 1);
    }
    // In thirty seconds the team moves a good part of the pitch's length and stays in loose groups, never
    // spread over most of it.
    EXPECT_GT(highestCentre - lowestCentre, 20);
    EXPECT_LT(widestSpread, 60);
}

TEST(TeamScene, TheSameOptionsGiveTheSameFramesAndTheTruthFileTheDrawnBoxes) {
    SceneOptions options = teamScene(3);
    options.cameras = 2;
    const SampleScene first(options), second(options);
    for (int frame : {0, 2}) {
        EXPECT_EQ(cv::norm(first.panoramaFrame(frame), second.panoramaFrame(frame), cv::NORM_INF), 0);
        EXPECT_EQ(cv::norm(first.cameraFrame(1, frame), second.cameraFrame(1, frame), cv::NORM_INF), 0);
    }
    SceneOptions reseeded = options;
    reseeded.seed = 9;
    EXPECT_NE(movers(SampleScene(reseeded), 0)[0], movers(first, 0)[0]);

    options.cameras = 0;
    testsupport::TempDirectory directory;
    ASSERT_TRUE(sample::writeSample(options, directory.path(), true));
    cv::FileStorage truth(directory.file("truth.json"), cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
    ASSERT_TRUE(truth.isOpened());
    const cv::FileNode frames = truth["truth"];
    ASSERT_EQ(static_cast<int>(frames.size()), 3);
    for (int frame = 0; frame < 3; ++frame) {
        const std::vector<cv::Rect2d> boxes = movers(first, frame);
        const cv::FileNode players = frames[frame]["players"];
        ASSERT_EQ(static_cast<int>(players.size()), options.players);
        for (int player = 0; player <= options.players; ++player) {
            const cv::FileNode box = player < options.players ? players[player] : frames[frame]["ball"];
            EXPECT_NEAR(static_cast<double>(box[0]), boxes[player].x, 1e-4);
            EXPECT_NEAR(static_cast<double>(box[1]), boxes[player].y, 1e-4);
            EXPECT_NEAR(static_cast<double>(box[2]), boxes[player].width, 1e-4);
            EXPECT_NEAR(static_cast<double>(box[3]), boxes[player].height, 1e-4);
        }
    }
}

TEST(WalkerScene, TheWalkerWalksOnTheRowAsked) {
    struct Case {
        sample::SubjectRow row;
        double soles;  // share of the panorama's height
    };
    for (const Case& c : {Case{sample::SubjectRow::Low, 0.93}, Case{sample::SubjectRow::Middle, 0.72},
                          Case{sample::SubjectRow::High, 0.52}}) {
        SceneOptions options;
        options.subject = sample::SubjectKind::Walker;
        options.subjectRow = c.row;
        options.subjectAreaPercent = 1.5;
        options.width = 1280;
        options.height = 952;
        options.cameras = 0;
        const SampleScene scene(options);
        for (int frame = 0; frame < options.frames; ++frame) {
            const cv::Rect2d box = scene.subjectBox(frame);
            EXPECT_NEAR(box.br().y, c.soles * options.height, 0.02 * box.height) << c.soles;
            EXPECT_NEAR(box.area(), 0.015 * options.width * options.height, 1e-6);
        }
    }
}

}  // namespace
