// The regions side file: where it lies beside a tracker file, which regions a frame hands on, and its lines.
#include "tracking/tracked_regions.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(TrackedRegions, TheSideFileTakesTheTrackerFilesNameWithItsOwnExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"tracking_output.txt", "tracking_output.regions.txt"},
        {"out/run.2/track.txt", "out/run.2/track.regions.txt"},
        {"track", "track.regions.txt"},
        {"track.tar.txt", "track.tar.regions.txt"},
    };
    for (const auto& [tracker, regions] : cases) EXPECT_EQ(tracked_regions::pathBeside(tracker), regions);
}

TEST(TrackedRegions, PiecesOfTheFollowedSubjectAreCountedInItAndOtherMoversKeptInOrder) {
    const cv::Rect followed(100, 50, 40, 100);
    const std::vector<cv::Rect> kept = {
        {300, 60, 30, 80},   // another mover
        {105, 40, 30, 30},   // the followed subject's head, two thirds inside
        {130, 120, 40, 40},  // a mover beside it, a quarter inside
        {0, 0, 0, 0},        // nothing
        {10, 60, 30, 80},    // another mover
    };
    const auto regions = tracked_regions::besideFollowed(followed, kept);
    std::ostringstream line;
    tracked_regions::writeLine(line, 7, regions);
    EXPECT_EQ(line.str(), "7 4 100 50 40 100 1 300 60 30 80 0 130 120 40 40 0 10 60 30 80 0\n");

    // Without a followed subject every kept region is another mover; a frame may have none.
    std::ostringstream unfollowed;
    tracked_regions::writeLine(unfollowed, 8, tracked_regions::besideFollowed(std::nullopt, {kept[1]}));
    tracked_regions::writeLine(unfollowed, 9, tracked_regions::besideFollowed(std::nullopt, {}));
    EXPECT_EQ(unfollowed.str(), "8 1 105 40 30 30 0\n9 0\n");
}

}  // namespace
