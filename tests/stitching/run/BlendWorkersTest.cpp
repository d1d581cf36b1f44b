/*
 * Checks how a stitching cycle is split into worker batches, the tint and frame budget arithmetic,
 * and the order in which BlendWorkers passes panoramas on. The first tests run free functions over
 * tables of cases. The later ones share a fixture whose counter numbers frame sets as they are
 * handed out and whose write callback records the number read back from each panorama. Own
 * panoramas are stored and workers started in input order, then a join delivers the results, so
 * the recorded list shows both what reached the output and in which order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "stitching/blend_workers.h"
#include "stitching/stitching_run.h"

namespace {

// The hand-offs of one cycle's remaining frame sets, as "join" and the batch sizes of the workers started.
std::string handOffTrace(int framesToStitch, int activeWorkers) {
    std::string trace;
    // One plan has a single batch size, so 250 frame sets need at least two rounds: batches of 100
    // first, then one of 50. Each round plans again from what is left and from the workers already
    // running.
    while (framesToStitch > 0) {
        HandOff handOff = planHandOff(framesToStitch, activeWorkers);
        // A join waits for all running workers, so the count restarts at zero before the new ones
        // are added.
        if (handOff.joinFirst) {
            trace += "join ";
            activeWorkers = 0;
        }
        for (int w = 0; w < handOff.workers; ++w) {
            // Tested before the count goes up, so the number of workers may reach MAX_WORKERS but
            // not pass it.
            EXPECT_LT(activeWorkers, MAX_WORKERS) << "a thread slot past the tenth";
            EXPECT_LE(handOff.frameSetsPerWorker, MAX_BATCH);
            ++activeWorkers;
            framesToStitch -= handOff.frameSetsPerWorker;
            trace += std::to_string(handOff.frameSetsPerWorker) + " ";
        }
    }
    return trace;
}

// Leaves a space after each token, the last included, as the trace does, so that pieces can be
// joined with + and still compare equal.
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
    // With nine workers active, 100 frame sets still fit the tenth slot, but 250 need two full
    // batches at once and so join first. In the same way 1000 frame sets join when a single worker
    // is active, because ten batches do not fit beside it.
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

TEST(SeamTint, EachInputIsScaledAndLiftedByItsPosition) {
    struct Case {
        int input, inputs, value, expected;
    };
    // The expected values follow value * (0.5 + input / inputs) + input. Input 1 of 3 turns 90
    // into 90 * 0.8333 + 1 = 76, and input 2 of 3 would turn 250 into about 294, which is held at
    // 255.
    const std::vector<Case> cases = {
        {0, 2, 200, 100}, {1, 2, 200, 201}, {1, 2, 255, 255},  // saturated, not wrapped
        {0, 3, 90, 45},   {1, 3, 90, 76},   {2, 3, 90, 107},  {2, 3, 250, 255},
    };
    for (const Case& c : cases) {
        cv::Mat frame(4, 6, CV_8UC3, cv::Scalar(c.value, c.value, c.value));
        applySeamTint(frame, c.input, c.inputs);
        EXPECT_EQ(frame.type(), CV_8UC3);
        // The infinity norm is the largest difference in any channel of any pixel, so 0 demands an
        // exact match over the whole frame.
        EXPECT_EQ(cv::norm(frame, cv::Mat(4, 6, CV_8UC3, cv::Scalar::all(c.expected)), cv::NORM_INF), 0)
            << "input " << c.input << " of " << c.inputs << ", value " << c.value;
    }
}

TEST(FrameBudget, SettingsCountSecondsOfTheFirstInput) {
    struct Case {
        int minimum_frames;
        double fps;
        int lengthToStitch, redoStitching;
        FrameBudget expected;
    };
    // Only the whole part of the rate counts: 29.97 fps is taken as 29, so 10 s give 290 frames
    // and 4 s give 116. A setting of 0 selects minimum_frames instead.
    const std::vector<Case> cases = {
        {500, 29.97, 10, 4, {290, 116}},
        {500, 29.97, 0, 0, {500, 500}},
        {500, 0.5, 10, 0, {0, 500}},    // a frame rate below 1 leaves nothing to stitch
        {500, 25, -2, -1, {-50, -25}},  // negative settings are kept, not mended
        {500, 25, 0, 2, {500, 50}},
        {500, 30, 2147483647, 0, {2147483647, 500}},  // held at the largest int, not wrapped
    };
    for (const Case& c : cases) {
        FrameBudget budget = frameBudget(c.minimum_frames, c.fps, c.lengthToStitch, c.redoStitching);
        EXPECT_EQ(budget.noOfFrames, c.expected.noOfFrames) << c.fps << " fps, " << c.lengthToStitch << " s";
        EXPECT_EQ(budget.redoFrames, c.expected.redoFrames) << c.fps << " fps, " << c.redoStitching << " s";
    }
    // The smallest entry decides and its fraction is cut off, not rounded: 45.9 gives 45 and 60.7
    // gives 60.
    EXPECT_EQ(minimumFrames({60, 45.9, 50}), 45);
    EXPECT_EQ(minimumFrames({60.7, 61}), 60);
}

TEST(FrameBudget, ACycleHandsOffItsLengthLessItsOwnFrameSetWithinTheBudget) {
    struct Case {
        int redoFrames, frameNumber, noOfFrames, expected;
    };
    // Expected is the smaller of redoFrames - 1 and noOfFrames - frameNumber, but at least 0. At
    // frame set 51 of 60 only 9 remain, although a cycle of 25 would hand off 24. The last case is
    // the smallest int, where subtracting one before checking the sign would overflow.
    const std::vector<Case> cases = {
        {25, 1, 60, 24}, {25, 51, 60, 9}, {60, 1, 60, 59},
        {1, 1, 60, 0},   {-25, 1, 60, 0}, {-2147483647 - 1, 1, 60, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(framesToHandOff(c.redoFrames, c.frameNumber, c.noOfFrames), c.expected)
            << c.redoFrames << " per cycle at frame set " << c.frameNumber;
}

// A panorama that carries its frame set's number in every pixel.
cv::Mat numbered(int frameSet) { return cv::Mat(2, 3, CV_32SC1, cv::Scalar(frameSet)); }

// Gives each test a BlendWorkers together with the count of frame sets handed out and the list of
// those written. Comparing that list with 0, 1, 2 and so on reveals a lost, doubled or misplaced
// panorama.
class WorkerOrder : public ::testing::Test {
  protected:
    // The lambda captures only this and reaches the list when it is called, so it may name a
    // member declared after it. Reading an int matches the CV_32SC1 panoramas that numbered makes.
    BlendWorkers workers{[this](const cv::Mat& panorama) { written.push_back(panorama.at<int>(0, 0)); }};
    std::vector<int> written;
    // The number of the next frame set. A test that calls workers.start itself must advance it by
    // the batch size, or later panoramas would carry the wrong numbers.
    int taken = 0;

    // A worker whose batch costs more the earlier it was started, so workers finish in reverse order.
    void startSlowWorker(int frameSets, int delayMs) {
        // Copied on the calling thread, because the counter moves on below while the worker may
        // still be sleeping.
        int first = taken;
        workers.start(
            [=](std::vector<cv::Mat>& results, int begin) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                // The worker fills only its own range, which starts at begin, in the slots shared
                // by all workers.
                for (int k = 0; k < frameSets; ++k) results[begin + k] = numbered(first + k);
            },
            frameSets);
        taken += frameSets;
    }
    void storeOwn() { workers.store(numbered(taken++)); }
    std::vector<int> firstFrameSets(int count) {
        std::vector<int> order(count);
        for (int i = 0; i < count; ++i) order[i] = i;
        return order;
    }
};

TEST_F(WorkerOrder, FramesLeaveInInputOrderWhateverOrderWorkersFinishIn) {
    for (int cycle = 0; cycle < 2; ++cycle) {  // the second round reuses slots of the first
        storeOwn();
        // Batches of 3 to 7 frame sets with delays falling from 60 to 12 ms. With the two own
        // panoramas and the four later batches of 2, a cycle has 1 + 25 + 1 + 8 = 35 frame sets.
        for (int w = 0; w < 5; ++w) startSlowWorker(3 + w, 60 - 12 * w);
        storeOwn();
        for (int w = 0; w < 4; ++w) startSlowWorker(2, 40 - 10 * w);
        EXPECT_EQ(workers.activeWorkers(), 9);
        testing::internal::CaptureStdout();
        // The total of 60 serves the progress line and does not cap the writing: the second cycle
        // reaches 70 and reports 116.67%.
        workers.joinAndStitch(taken, 60);
        std::string progress = testing::internal::GetCapturedStdout();
        EXPECT_EQ(progress, cycle == 0 ? "Stitching progress: 35 / 60 = 58.33%\n"
                                       : "Stitching progress: 70 / 60 = 116.67%\n");
        EXPECT_EQ(workers.activeWorkers(), 0);
        EXPECT_EQ(workers.pendingSlots(), 0);
    }
    EXPECT_EQ(written, firstFrameSets(70));
    EXPECT_FALSE(workers.failed());
}

TEST_F(WorkerOrder, AFailingWorkerStopsTheFileAtItsFirstMissingPanorama) {
    storeOwn();
    startSlowWorker(4, 30);
    // The own panorama is number 0 and the slow worker makes 1 to 4, so this batch covers 5 to 9
    // and delivers only 5 and 6 before it throws.
    workers.start(
        [first = taken](std::vector<cv::Mat>& results, int begin) {
            results[begin] = numbered(first);
            results[begin + 1] = numbered(first + 1);
            throw cv::Exception(cv::Error::StsBadArg, "warp failed", "compose", "blender.cpp", 1);
        },
        5);
    taken += 5;
    startSlowWorker(4, 0);  // finishes first, yet lies after the failure
    testing::internal::CaptureStdout();
    workers.joinAndStitch(taken, 14);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no progress line for a failed join";
    // Numbers 0 to 6 are written. Number 7 is missing, and the message calls it frame set 8
    // because it counts from one. Numbers 10 to 13 exist but must not follow a gap.
    EXPECT_EQ(written, firstFrameSets(7));
    EXPECT_EQ(workers.framesWritten(), 7);
    ASSERT_TRUE(workers.failed());
    EXPECT_NE(workers.failureReason().find("frame set 8"), std::string::npos) << workers.failureReason();
    EXPECT_NE(workers.failureReason().find("warp failed"), std::string::npos) << workers.failureReason();
}

// A published panorama is written while its worker still composes; one that fails later keeps what it
// published before the failure, and the file stops there.
TEST_F(WorkerOrder, PublishedPanoramasAreWrittenBeforeTheirWorkerEnds) {
    // The write callback signals the worker through this pair. The local future hides the
    // fixture's list of the same name, which is why the list is reached through this.
    std::promise<void> firstWritten;
    std::future<void> written = firstWritten.get_future();
    BlendWorkers early{[&](const cv::Mat& panorama) {
        // A promise can be set only once, so only panorama 0 triggers it.
        if (panorama.at<int>(0, 0) == 0) firstWritten.set_value();
        this->written.push_back(panorama.at<int>(0, 0));
    }};
    // If the first panorama is not written within five seconds, the worker returns without
    // publishing the second, and the comparison below fails instead of the test hanging.
    early.start(
        [&](std::vector<cv::Mat>&, int begin) {
            early.publish(begin, numbered(0));
            // A join that waited for the whole batch would never see this worker's second panorama.
            if (written.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return;
            early.publish(begin + 1, numbered(1));
            throw std::runtime_error("warp failed");
        },
        3);
    testing::internal::CaptureStdout();
    early.joinAndStitch(3, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(this->written, firstFrameSets(2));
    ASSERT_TRUE(early.failed());
    EXPECT_NE(early.failureReason().find("frame set 3"), std::string::npos) << early.failureReason();
}

TEST_F(WorkerOrder, AFullSlotVectorTakesTenBatchesAndTheCyclesOwnPanoramas) {
    // Ten rounds of one own panorama and a batch of 100 make 10 * 101 = 1010 slots, after which
    // not even one more fits.
    for (int cycle = 0; cycle < MAX_WORKERS; ++cycle) {
        storeOwn();
        startSlowWorker(MAX_BATCH, 0);
    }
    EXPECT_EQ(workers.pendingSlots(), RESULT_SLOTS);
    EXPECT_FALSE(workers.hasRoomFor(1));
    testing::internal::CaptureStdout();
    workers.joinAndStitch(taken, taken);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stitching progress: 1010 / 1010 = 100.00%\n");
    EXPECT_EQ(written, firstFrameSets(RESULT_SLOTS));
}

}  // namespace
