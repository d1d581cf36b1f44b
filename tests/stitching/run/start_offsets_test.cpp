/*
 * Checks how many frames each camera must skip so that cameras started at different moments line
 * up, and how that number is reported. The tests go from the inside out: hand-written links
 * between camera pairs are turned into offsets, then settings are weighed against a search, then
 * generated clips with known late starts go through the search itself. Most expectations are
 * compared as one line of text per case, holding each camera's frames and the source of its
 * offset. The camera that started last skips 0 frames, and the others skip the frames it missed.
 */
#include "stitching/run/start_offsets.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "late_cameras.h"
#include "temp_directory.h"

namespace {

using testsupport::LateCamera;
using testsupport::LateCameraScene;
using testsupport::TempDirectory;

// "13 sound, 6 sound, 0 unsure": each camera's offset and where it came from.
std::string summaryOf(const std::vector<StartOffset>& offsets) {
    std::string text;
    // Confidence is left out of the text, so tests that care about it check the field separately.
    for (const StartOffset& offset : offsets)
        text += (text.empty() ? "" : ", ") + std::to_string(offset.frames) + " " +
                offsetSourceName(offset.source);
    return text;
}

// Feeds links straight to offsetsFromLinks, with no media involved. A link {a, b, n, confidence,
// source} means that b's offset is a's plus n. Each joined group is then shifted so that its
// smallest offset is 0, which is why no expected offset is negative.
TEST(OffsetsFromLinks, TheSurestLinksPlaceTheCamerasAndTheLastToStartSkipsNothing) {
    const OffsetSource S = OffsetSource::Sound, M = OffsetSource::Movement;
    struct Case {
        std::string name;
        int cameras;
        std::vector<OffsetLink> links;
        std::string offsets;
    };
    // The chain, worked through: camera 0 at 0, camera 1 at 0 - 7 = -7, camera 2 at -7 - 6 = -13;
    // adding 13 gives 13, 6, 0. In the second case the direct link 0-2 claims +5 at 0.6, but the
    // two 0.9 links already place camera 2, so the result stays the same. With groups apart,
    // cameras 2 and 3 get 0 and -2, shifted by 2 on their own to 2 and 0.
    const std::vector<Case> cases = {
        {"a chain of neighbours",
         3,
         {{0, 1, -7, 0.9, M}, {1, 2, -6, 0.8, M}},
         "13 movement, 6 movement, 0 movement"},
        {"a weaker link that disagrees is outvoted",
         3,
         {{0, 1, -7, 0.9, S}, {1, 2, -6, 0.9, S}, {0, 2, 5, 0.6, S}},
         "13 sound, 6 sound, 0 sound"},
        {"the first camera started last",
         3,
         {{0, 1, 4, 0.7, S}, {0, 2, 9, 0.7, S}},
         "0 sound, 4 sound, 9 sound"},
        {"an unsure link joins nothing",
         3,
         {{0, 1, -7, 0.9, S}, {1, 2, 3, 0.3, M}},
         "7 sound, 0 sound, 0 unsure"},
        {"groups apart are counted apart",
         4,
         {{0, 1, 4, 0.8, S}, {2, 3, -2, 0.7, M}},
         "0 sound, 4 sound, 2 movement, 0 movement"},
        {"no link at all", 2, {}, "0 unsure, 0 unsure"},
    };
    for (const Case& c : cases) {
        const std::vector<StartOffset> offsets = offsetsFromLinks(c.cameras, c.links);
        EXPECT_EQ(summaryOf(offsets), c.offsets) << c.name;
    }
    // An unsure camera carries the confidence of the best link tried, a placed one that of its surest.
    const std::vector<StartOffset> unsure = offsetsFromLinks(3, {{0, 1, -7, 0.9, S}, {1, 2, 3, 0.3, M}});
    // Camera 1 has links of 0.9 and 0.3 and carries the higher; camera 2 has just the 0.3 link,
    // too weak to place it, yet still reports that value.
    EXPECT_DOUBLE_EQ(unsure[1].confidence, 0.9);
    EXPECT_DOUBLE_EQ(unsure[2].confidence, 0.3);
}

TEST(SettleStartOffsets, TurnedOffGivenOrLookedForWhenTheGivenCountIsWrong) {
    // Neither file exists, so a search leaves a complaint about each path in the report. The first
    // two cases expect no such lines, which shows that they settle without one.
    const std::vector<std::string> missing{"/nonexistent/a.avi", "/nonexistent/b.avi"};
    struct Case {
        std::string name;
        std::vector<int> given;  // SyncOffsets' numbers; none: turned off
        std::string offsets;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"off",
         {},
         "0 off, 0 off",
         "Start offsets are not looked for (SyncOffsets = 0): no frames are skipped.\n"},
        {"given",
         {3, 0},
         "3 setting, 0 setting",
         "Start offsets (frames skipped at each camera's start): video #1 3 (setting), #2 0 (setting).\n"},
        {"given for three inputs of two",
         {3, 0, 1},
         "0 unsure, 0 unsure",
         "stitching.ini: SyncOffsets gives 3 offsets for 2 inputs; they are looked for instead.\n"
         "Start offsets (frames skipped at each camera's start): video #1 0 (unsure, 0.00), #2 0 (unsure, "
         "0.00).\n"
         "/nonexistent/a.avi: its start offset cannot be found with confidence (cannot be opened: No such "
         "file or directory; its video cannot be opened); 0 frames are skipped.\n"
         "/nonexistent/b.avi: its start offset cannot be found with confidence (cannot be opened: No such "
         "file or directory; its video cannot be opened); 0 frames are skipped.\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream report;
        SyncOffsetsSetting setting;
        // Stays false in all the cases, so the search in the third case comes from the count
        // mismatch alone: 3 offsets for 2 inputs.
        setting.find = false;
        setting.given = c.given;
        // This call fills the report, so it has to come before the comparison of the text below.
        EXPECT_EQ(summaryOf(settleStartOffsets(setting, missing, 25, report)), c.offsets) << c.name;
        EXPECT_EQ(report.str(), c.report) << c.name;
    }
}

// Cameras of one scene started by hand, with the scene's sound at their own gains and noise, or without
// sound: the offsets found are the frames between their starts.
TEST(StartOffsetFinder, FindsCamerasStartedLateFromTheirSoundOrTheirOverlapsMovement) {
    struct Case {
        std::string name;
        bool sound;
        std::vector<LateCamera> cameras;
        std::string sources;
    };
    // Starts of 0, 7 and 13 frames late give offsets of 13, 6 and 0: the latest start minus the
    // camera's own. The silent middle camera has to be placed by movement while its neighbours
    // still use sound.
    const std::vector<Case> cases = {
        {"started 0, 7 and 13 frames late, with sound",
         true,
         {{0, 1, 0.05}, {7, 0.3, 0.1}, {13, 2.5, 0.15}},
         "sound, sound, sound"},
        {"started 0, 7 and 13 frames late, without sound",
         false,
         {{0}, {7}, {13}},
         "movement, movement, movement"},
        {"the first camera started last, with sound",
         true,
         {{13, 0.5, 0.1}, {0, 1, 0.1}, {7, 1, 0.1}},
         "sound, sound, sound"},
        {"the middle camera silent",
         true,
         {{0, 1, 0.1}, {7, 1, 0, true}, {13, 1, 0.1}},
         "sound, movement, sound"},
        {"two cameras without sound, the first started late", false, {{5}, {0}}, "movement, movement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that each case writes its clips to its own directory, which
        // lasts until the search has read them.
        TempDirectory dir;
        LateCameraScene scene;
        scene.cameras = c.cameras;
        scene.sound = c.sound;
        const std::vector<std::string> paths = writeLateCameras(dir.path(), scene);
        ASSERT_EQ(paths.size(), c.cameras.size());
        const std::vector<StartOffset> offsets = StartOffsetFinder(paths, scene.fps).find();
        const std::vector<int> expected = expectedOffsets(scene);
        std::string sources;
        // The loop runs over what was found; a missing camera would shorten the sources text and
        // fail the comparison after the loop.
        for (size_t j = 0; j < offsets.size(); ++j) {
            // One frame either way is accepted, so an expected 6 passes as 5, 6 or 7. That is why
            // the sources are gathered apart from the frame counts here.
            EXPECT_NEAR(offsets[j].frames, expected[j], 1) << "video #" << j + 1;
            EXPECT_GE(offsets[j].confidence, kSureLink) << "video #" << j + 1;
            sources += (j == 0 ? "" : ", ") + std::string(offsetSourceName(offsets[j].source));
        }
        EXPECT_EQ(sources, c.sources);
    }
}

// The subject walks only through the left of the scene: the right camera's overlap holds no movement, and
// its microphone recorded nothing. Its offset cannot be found; it is said why and it keeps its start.
TEST(StartOffsetFinder, ACameraWithNeitherSoundNorMovementInItsOverlapIsUnsureAndKeepsItsStart) {
    TempDirectory dir;
    LateCameraScene scene;
    scene.cameras = {{0, 1, 0.1}, {4, 1, 0.1}, {9, 1, 0.1, true}};
    scene.sound = true;
    scene.frames = 40;
    scene.sceneFrames = 160;  // the subject crosses a quarter of the scene meanwhile
    const std::vector<std::string> paths = writeLateCameras(dir.path(), scene);
    ASSERT_EQ(paths.size(), 3u);
    std::ostringstream report;
    // A default setting leads to the search, so this covers the path from clips to report.
    const std::vector<StartOffset> offsets =
        settleStartOffsets(SyncOffsetsSetting(), paths, scene.fps, report);
    // Cameras 0 and 1 started 0 and 4 frames late, giving 4 and 0. The third, 9 frames late, is
    // not joined to them, so its start does not raise their offsets to 9 and 5.
    EXPECT_EQ(summaryOf(offsets), "4 sound, 0 sound, 0 unsure");
    // Looks for the one line within the report, since the summary of all offsets is written there
    // too. Videos are numbered from 1, so "video #2" is the camera at index 1.
    EXPECT_NE(report.str().find(paths[2] +
                                ": its start offset cannot be found with confidence (its sound is silent; no "
                                "movement in the overlap with video #2); 0 frames are skipped.\n"),
              std::string::npos)
        << report.str();
}

}  // namespace
