// The memory budget moves join-and-writes earlier and changes nothing else: the same frames reach the file,
// in the same order.
#include "stitching/run/memory_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "TempDirectory.h"
#include "stitching/run/blend_workers.h"
#include "stitching/run/stitching_run.h"
#include "synthetic_rig.h"

namespace {

using testsupport::TempDirectory;
using testsupport::WorkingDirectory;

constexpr size_t MiB = 1024 * 1024;

TEST(MemoryBudget, TheVariableSetsMegabytesAndAnythingElseFallsBackToHalfTheMemory) {
    const size_t usable = 8000 * MiB;
    struct Case {
        const char* setting;  // nullptr: unset
        size_t expected;
        bool complains;
    };
    const std::vector<Case> cases = {
        {nullptr, 4000 * MiB, false}, {"512", 512 * MiB, false},  {"1", 1 * MiB, false},
        {"0", 4000 * MiB, true},      {"-5", 4000 * MiB, true},   {"12x", 4000 * MiB, true},
        {"", 4000 * MiB, true},       {"lots", 4000 * MiB, true}, {"99999999999999999999", 4000 * MiB, true},
    };
    for (const Case& c : cases) {
        std::string complaint;
        EXPECT_EQ(memoryBudgetFrom(c.setting, usable, complaint), c.expected)
            << (c.setting ? c.setting : "unset");
        EXPECT_EQ(!complaint.empty(), c.complains) << complaint;
        if (c.complains) {
            EXPECT_NE(complaint.find(MEMORY_BUDGET_VARIABLE), std::string::npos) << complaint;
        }
    }
}

TEST(ReadAheadBudget, JoinsOnlyWhenAnotherBatchWouldPassTheBudgetWhileWorkersRun) {
    // frame sets of 3 MiB and panoramas of 2 MiB: 5 MiB per frame set handed off
    ReadAheadBudget budget(100 * MiB);
    budget.setSizes(3 * MiB, 2 * MiB);
    EXPECT_FALSE(budget.joinBefore(100, 0)) << "nothing to wait for: a batch always goes";
    EXPECT_FALSE(budget.joinBefore(20, 1));
    EXPECT_TRUE(budget.joinBefore(21, 1));
    budget.stored();
    budget.handedOff(19);  // 2 + 95 MiB
    EXPECT_FALSE(budget.joinBefore(0, 1));
    EXPECT_TRUE(budget.joinBefore(1, 1));
    budget.joined();
    EXPECT_EQ(budget.bytesInFlight(), 0u);
    EXPECT_FALSE(budget.joinBefore(20, 1));
}

// Sample inputs: a rig of three cameras, every frame marked with its index so that order is visible.
void writeInputs(const TempDirectory& directory, int frames, double fps) {
    RigOptions options;
    options.view = cv::Size(320, 240);
    SyntheticRig rig(options);
    for (size_t camera = 0; camera < rig.views.size(); ++camera) {
        cv::VideoWriter writer(directory.file("camera" + std::to_string(camera + 1) + ".avi"),
                               cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, options.view, true);
        ASSERT_TRUE(writer.isOpened());
        for (int k = 0; k < frames; ++k) {
            cv::Mat frame = rig.views[camera].clone();
            cv::rectangle(frame, cv::Rect(0, 228, 8 + 7 * k, 12), cv::Scalar(255, 255, 255), cv::FILLED);
            writer << frame;
        }
    }
}

struct RunOutcome {
    int result = 1;
    std::string output;
    std::vector<cv::Mat> frames;
};

RunOutcome stitchWithBudget(const TempDirectory& inputs, const char* budgetMegabytes) {
    TempDirectory work;
    WorkingDirectory inWork(work.path());
    if (budgetMegabytes)
        setenv(MEMORY_BUDGET_VARIABLE, budgetMegabytes, 1);
    else
        unsetenv(MEMORY_BUDGET_VARIABLE);
    StitchingSettings settings;
    settings.redoStitching = 1;  // cycles of 10 frame sets: each hands one batch to a worker
    RunOutcome outcome;
    testing::internal::CaptureStdout();
    {
        StitchingRun run(
            settings, {inputs.file("camera1.avi"), inputs.file("camera2.avi"), inputs.file("camera3.avi")});
        outcome.result = run.run();
    }
    outcome.output = testing::internal::GetCapturedStdout();
    unsetenv(MEMORY_BUDGET_VARIABLE);
    cv::VideoCapture written(work.file(OUTPUT_VIDEO));
    for (cv::Mat frame; written.read(frame);) outcome.frames.push_back(frame.clone());
    return outcome;
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(MemoryBudget, ASmallBudgetWritesEarlierButTheSameFramesInTheSameOrder) {
    TempDirectory inputs;
    writeInputs(inputs, 40, 10);
    RunOutcome unlimited = stitchWithBudget(inputs, nullptr);
    RunOutcome tight = stitchWithBudget(inputs, "1");
    ASSERT_EQ(unlimited.result, 0) << unlimited.output;
    ASSERT_EQ(tight.result, 0) << tight.output;

    // Without a limit the four cycles' workers are all joined at the end; with one, before every later batch.
    EXPECT_EQ(countOf(unlimited.output, "Stitching progress"), 1) << unlimited.output;
    EXPECT_EQ(countOf(tight.output, "Stitching progress"), 4) << tight.output;
    EXPECT_NE(tight.output.find("Stitching progress: 40 / 40 = 100.00%"), std::string::npos) << tight.output;

    ASSERT_EQ(unlimited.frames.size(), 40u);
    ASSERT_EQ(tight.frames.size(), unlimited.frames.size());
    for (size_t k = 0; k < unlimited.frames.size(); ++k)
        EXPECT_EQ(cv::norm(tight.frames[k], unlimited.frames[k], cv::NORM_INF), 0) << "frame " << k;
}

// A join-and-write writes each joined worker's panoramas before it waits for the next worker, so memory is
// given back, and the file grows, while later workers still compose.
TEST(EarlyWrites, AJoinedWorkersPanoramasAreWrittenWhileALaterWorkerStillComposes) {
    std::promise<void> firstWorkerWritten;
    std::future<void> written = firstWorkerWritten.get_future();
    int frames = 0;
    BlendWorkers workers{[&](const cv::Mat&) {
        if (++frames == 3) firstWorkerWritten.set_value();
    }};
    const cv::Mat panorama(2, 2, CV_8UC3, cv::Scalar::all(9));
    workers.store(panorama);
    workers.start(
        [&](std::vector<cv::Mat>& results, int begin) { results[begin] = results[begin + 1] = panorama; }, 2);
    // This worker composes only once the panoramas before its batch are in the file; a join that waited for
    // every worker before writing would leave its slot empty after a few seconds.
    workers.start(
        [&](std::vector<cv::Mat>& results, int begin) {
            if (written.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
                results[begin] = panorama;
        },
        1);
    testing::internal::CaptureStdout();
    workers.joinAndWrite(4, 4);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames, 4);
    EXPECT_FALSE(workers.failed()) << workers.failureReason();
}

}  // namespace
