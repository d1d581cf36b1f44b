#include "stitching/run/hand_off.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The hand-offs of one cycle's remaining frame sets, as "join" and the batch sizes of the workers started.
std::string handOffTrace(int framesToStitch, int activeWorkers) {
    std::string trace;
    while (framesToStitch > 0) {
        HandOff handOff = planHandOff(framesToStitch, activeWorkers);
        if (handOff.joinFirst) {
            trace += "join ";
            activeWorkers = 0;
        }
        for (int w = 0; w < handOff.workers; ++w) {
            EXPECT_LT(activeWorkers, kMaxWorkers) << "a thread slot past the tenth";
            EXPECT_LE(handOff.frameSetsPerWorker, kMaxBatch);
            ++activeWorkers;
            framesToStitch -= handOff.frameSetsPerWorker;
            trace += std::to_string(handOff.frameSetsPerWorker) + " ";
        }
    }
    return trace;
}

std::string repeated(const std::string& token, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += token + " ";
    return text;
}

TEST(HandOffRules, BatchesWorkersAndJoinsFollowTheRemainingFrameSets) {
    struct Case {
        int framesToStitch, activeWorkers;
        std::string expected;
    };
    // A plan has one batch size for all its workers, so 250 takes at least two plans: 100 and 100,
    // then 50. With 9 active those three would make 12, past the ten slots, hence the join.
    const std::vector<Case> cases = {
        {1, 0, "1 "},
        {100, 0, "100 "},
        {100, 9, "100 "},
        {100, 10, "join 100 "},
        {101, 0, "100 1 "},
        {250, 0, "100 100 50 "},
        {250, 9, "join 100 100 50 "},
        {1000, 0, repeated("100", 10)},
        {1000, 1, "join " + repeated("100", 10)},
        {1001, 10, "join " + repeated("100", 10) + "join 1 "},
        {2500, 0, repeated("100", 10) + "join " + repeated("100", 10) + "join " + repeated("100", 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handOffTrace(c.framesToStitch, c.activeWorkers), c.expected)
            << "F " << c.framesToStitch << ", A " << c.activeWorkers;
}

TEST(FrameBudget, SettingsCountSecondsOfTheFirstInput) {
    struct Case {
        int minimum_frames;
        double fps;
        int lengthToStitch, redoStitching;
        FrameBudget expected;
    };
    const std::vector<Case> cases = {
        {500, 29.97, 10, 4, {300, 120}},
        {500, 30000.0 / 1001, 3, 0, {90, 500}},  // seconds at the exact rate, not at a rate cut to 29
        {500, 29.97, 0, 0, {500, 500}},
        {500, 0.5, 1, 3, {1, 2}},  // a time-lapse: a second asked for is still one frame set, 3 s round up
        {500, 0.2, 2, 0, {1, 500}},
        {500, 0, 10, 0, {0, 500}},      // an input that tells no rate has no seconds to count
        {500, 25, -2, -1, {-50, -25}},  // negative settings are kept, not mended
        {500, 25, 0, 2, {500, 50}},
        {500, 30, 2147483647, 0, {2147483647, 500}},  // held at the largest int, not wrapped
    };
    for (const Case& c : cases) {
        FrameBudget budget = frameBudget(c.minimum_frames, c.fps, c.lengthToStitch, c.redoStitching);
        EXPECT_EQ(budget.noOfFrames, c.expected.noOfFrames) << c.fps << " fps, " << c.lengthToStitch << " s";
        EXPECT_EQ(budget.redoFrames, c.expected.redoFrames) << c.fps << " fps, " << c.redoStitching << " s";
    }
    EXPECT_EQ(minimumFrames({60, 45.9, 50}), 45);
    EXPECT_EQ(minimumFrames({60.7, 61}), 60);
}

TEST(FrameBudget, ACycleHandsOffItsLengthLessItsOwnFrameSetWithinTheBudget) {
    struct Case {
        int redoFrames, frameNumber, noOfFrames, expected;
    };
    // The smaller of redoFrames - 1 and noOfFrames - frameNumber, but not below 0: 25 per cycle at
    // 51 of 60 gives min(24, 9) = 9. The lowest int must give 0 as well, though taking 1 from it
    // would overflow.
    const std::vector<Case> cases = {
        {25, 1, 60, 24}, {25, 51, 60, 9}, {60, 1, 60, 59},
        {1, 1, 60, 0},   {-25, 1, 60, 0}, {-2147483647 - 1, 1, 60, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(framesToHandOff(c.redoFrames, c.frameNumber, c.noOfFrames), c.expected)
            << c.redoFrames << " per cycle at frame set " << c.frameNumber;
}

}  // namespace
