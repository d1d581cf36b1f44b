/*
 * Checks that BlendWorkers writes panoramas in input order, however its threads finish, and stops
 * at the first one missing. A counter numbers the frame sets as they are stored or given to
 * workers, and the write callback notes the number found in each panorama. Every test hands out
 * its work first, then calls joinAndWrite once per cycle and compares the notes with the input
 * order.
 */
#include "stitching/run/blend_workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A panorama that carries its frame set's number in every pixel.
cv::Mat numbered(int frameSet) { return cv::Mat(2, 3, CV_32SC1, cv::Scalar(frameSet)); }

// Holds the pool under test, the numbers written so far and the next number to give out, so that
// the order of calls in a test is the input order it expects back.
class WorkerOrder : public ::testing::Test {
  protected:
    BlendWorkers workers{[this](const cv::Mat& panorama) { written.push_back(panorama.at<int>(0, 0)); }};
    std::vector<int> written;
    // Both helpers advance this count; a test that starts a worker directly has to add its batch
    // size itself.
    int taken = 0;

    // A worker whose batch costs more the earlier it was started, so workers finish in reverse order.
    void startSlowWorker(int frameSets, int delayMs) {
        // Taken by value before the worker starts, so a batch that wakes late still numbers its
        // panoramas from its own first frame set.
        int first = taken;
        workers.start(
            [=](std::vector<cv::Mat>& results, int begin) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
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
        // The first of these workers sleeps 60 ms and the fifth only 12, so later batches tend to
        // be ready while earlier ones are still missing.
        for (int w = 0; w < 5; ++w) startSlowWorker(3 + w, 60 - 12 * w);
        storeOwn();
        for (int w = 0; w < 4; ++w) startSlowWorker(2, 40 - 10 * w);
        EXPECT_EQ(workers.activeWorkers(), 9);
        testing::internal::CaptureStdout();
        workers.joinAndWrite(taken, 60);
        std::string progress = testing::internal::GetCapturedStdout();
        // One cycle makes 1 + (3 + 4 + 5 + 6 + 7) + 1 + 4 * 2 = 35 panoramas. The count runs on
        // over both cycles, so the second reports 70 of 60.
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
    // This batch holds numbers 5 to 9 and fills two of its five slots before throwing, so 7 is the
    // first gap: seven panoramas are written and the reason names frame set 8, counted from one.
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
    workers.joinAndWrite(taken, 14);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no progress line for a failed join";
    EXPECT_EQ(written, firstFrameSets(7));
    EXPECT_EQ(workers.framesWritten(), 7);
    ASSERT_TRUE(workers.failed());
    EXPECT_NE(workers.failureReason().find("frame set 8"), std::string::npos) << workers.failureReason();
    EXPECT_NE(workers.failureReason().find("warp failed"), std::string::npos) << workers.failureReason();
}

// A published panorama is written while its worker still composes; one that fails later keeps what it
// published before the failure, and the file stops there.
TEST_F(WorkerOrder, PublishedPanoramasAreWrittenBeforeTheirWorkerEnds) {
    std::promise<void> firstWritten;
    std::future<void> written = firstWritten.get_future();
    // Uses a pool of its own because the callback must also signal the worker. The signal is tied
    // to panorama 0, as setting a promise twice would throw.
    BlendWorkers early{[&](const cv::Mat& panorama) {
        if (panorama.at<int>(0, 0) == 0) firstWritten.set_value();
        this->written.push_back(panorama.at<int>(0, 0));
    }};
    // The worker waits for its first panorama to be written, with a limit of five seconds so that
    // a join that writes too late fails the test and does not block it.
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
    early.joinAndWrite(3, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(this->written, firstFrameSets(2));
    ASSERT_TRUE(early.failed());
    // Panoramas 0 and 1 were published, so the missing one is the third.
    EXPECT_NE(early.failureReason().find("frame set 3"), std::string::npos) << early.failureReason();
}

TEST_F(WorkerOrder, AFullSlotVectorTakesTenBatchesAndTheCyclesOwnPanoramas) {
    // Each round adds 1 + 100 slots, so ten rounds fill all 1010 and use every worker, with no
    // join in between.
    for (int cycle = 0; cycle < MAX_WORKERS; ++cycle) {
        storeOwn();
        startSlowWorker(MAX_BATCH, 0);
    }
    EXPECT_EQ(workers.pendingSlots(), RESULT_SLOTS);
    EXPECT_FALSE(workers.hasRoomFor(1));
    testing::internal::CaptureStdout();
    workers.joinAndWrite(taken, taken);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stitching progress: 1010 / 1010 = 100.00%\n");
    EXPECT_EQ(written, firstFrameSets(RESULT_SLOTS));
}

}  // namespace
