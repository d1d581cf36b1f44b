// The memory budget makes the run's pipeline shallower and changes nothing else: the same frames reach the
// file, in the same order, with the same messages.
#include "stitching/run/memory_budget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "SampleScene.h"
#include "TempDirectory.h"
#include "VideoFrames.h"
#include "stitch_program.h"
#include "stitching/run/compose_pool.h"
#include "stitching/run/stitching_run.h"
#include "synthetic_rig.h"

namespace {

using testsupport::TempDirectory;
using testsupport::WorkingDirectory;

constexpr size_t MiB = 1024 * 1024;

TEST(MemoryBudget, TheVariableSetsMegabytesAndAnythingElseFallsBackToHalfTheMemoryUpTo2560) {
    const size_t usable = 4000 * MiB;
    struct Case {
        const char* setting;  // nullptr: unset
        size_t expected;
        bool complains;
    };
    const std::vector<Case> cases = {
        {nullptr, 2000 * MiB, false}, {"512", 512 * MiB, false},  {"1", 1 * MiB, false},
        {"0", 2000 * MiB, true},      {"-5", 2000 * MiB, true},   {"12x", 2000 * MiB, true},
        {"", 2000 * MiB, true},       {"lots", 2000 * MiB, true}, {"99999999999999999999", 2000 * MiB, true},
        {"9000", 9000 * MiB, false},  // more than the machine has is the user's choice
    };
    std::string unused;
    // Half of a large machine would be more than any run uses: the default stops at 2.5 GiB.
    EXPECT_EQ(memoryBudgetFrom(nullptr, 64000 * MiB, unused), 2560 * MiB);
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

TEST(MemoryBudget, TheRunIsAsWideAndDeepAsTheBudgetAllowsAndNoMoreThanTheMachineUses) {
    struct Case {
        size_t budget, frameSet, panorama;
        int mostWorkers;
        int workers, readAhead, waiting;
    };
    const std::vector<Case> cases = {
        {8000 * MiB, 10 * MiB, 10 * MiB, 4, 4, 10, 6},  // the machine, not the budget, decides
        {500 * MiB, 8 * MiB, 9 * MiB, 14, 2, 6, 4},     // half for the workers, a quarter each for the rest
        {1 * MiB, 10 * MiB, 10 * MiB, 8, 1, 1, 1},      // never below one: one frame set at a time
        {100 * MiB, 0, 0, 1, 1, 4, 3},
    };
    for (const Case& c : cases) {
        const int workers = composeWorkersWithin(c.budget, c.panorama, c.mostWorkers);
        EXPECT_EQ(workers, c.workers) << c.budget / MiB;
        EXPECT_EQ(readAheadWithin(c.budget, c.frameSet, workers), c.readAhead) << c.budget / MiB;
        EXPECT_EQ(waitingPanoramasWithin(c.budget, c.panorama, workers), c.waiting) << c.budget / MiB;
    }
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

TEST(MemoryBudget, ASmallBudgetGivesTheSameFramesInTheSameOrderWithTheSameMessages) {
    TempDirectory inputs;
    writeInputs(inputs, 40, 10);
    RunOutcome unlimited = stitchWithBudget(inputs, nullptr);
    RunOutcome tight = stitchWithBudget(inputs, "1");
    ASSERT_EQ(unlimited.result, 0) << unlimited.output;
    ASSERT_EQ(tight.result, 0) << tight.output;

    EXPECT_EQ(tight.output, unlimited.output.substr(0, unlimited.output.find("Stitching took")) +
                                tight.output.substr(tight.output.find("Stitching took")));
    EXPECT_NE(tight.output.find("Stitching progress: 40 / 40 = 100.00%"), std::string::npos) << tight.output;

    ASSERT_EQ(unlimited.frames.size(), 40u);
    ASSERT_EQ(tight.frames.size(), unlimited.frames.size());
    for (size_t k = 0; k < unlimited.frames.size(); ++k)
        EXPECT_EQ(cv::norm(tight.frames[k], unlimited.frames[k], cv::NORM_INF), 0) << "frame " << k;
}

// The budget holds in a real run at the size it matters: the peak stays within the budget plus what each
// worker has in flight (its frame set and what composing it takes), and the frames are those of a run without
// a budget.
TEST(MemoryBudget, ARunAt1280x720StaysWithinItsBudgetPlusOneFrameSetInFlightPerWorker) {
#ifdef SCENECAST_SANITIZED
    GTEST_SKIP() << "the address sanitizer's shadow memory and quarantine are not the run's memory";
#endif
    TempDirectory inputs;
    sample::SceneOptions options;
    options.width = 3072;
    options.height = 800;
    options.cameraWidth = 1280;
    options.cameraHeight = 720;
    options.frames = 12;
    sample::SampleScene scene(options);
    std::vector<std::string> paths;
    for (int camera = 0; camera < 3; ++camera) {
        paths.push_back(inputs.file("camera" + std::to_string(camera + 1) + ".avi"));
        cv::VideoWriter writer(paths.back(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), options.fps,
                               cv::Size(options.cameraWidth, options.cameraHeight), true);
        ASSERT_TRUE(writer.isOpened());
        for (int k = 0; k < options.frames; ++k) writer << scene.cameraFrame(camera, k);
    }
    const size_t budgetMiB = 400;
    TempDirectory unlimitedWork, budgetWork;
    const StitchRun unlimited = runStitchProgram(unlimitedWork.path(), paths);
    const StitchRun budgeted = runStitchProgram(
        budgetWork.path(), paths, {std::string(MEMORY_BUDGET_VARIABLE) + "=" + std::to_string(budgetMiB)});
    ASSERT_EQ(unlimited.exitStatus, 0) << unlimited.output << unlimited.errors;
    ASSERT_EQ(budgeted.exitStatus, 0) << budgeted.output << budgeted.errors;

    const std::vector<cv::Mat> expected = testsupport::readAllFrames(unlimitedWork.file(OUTPUT_VIDEO));
    const std::vector<cv::Mat> frames = testsupport::readAllFrames(budgetWork.file(OUTPUT_VIDEO));
    ASSERT_EQ(expected.size(), static_cast<size_t>(options.frames));
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_EQ(cv::norm(frames[k], expected[k], cv::NORM_INF), 0) << "frame " << k;

    const size_t panoramaBytes = expected[0].total() * expected[0].elemSize();
    const size_t frameSetBytes = 3 * static_cast<size_t>(options.cameraWidth) * options.cameraHeight * 3;
    const int workers = composeWorkersWithin(budgetMiB * MiB, panoramaBytes, composeWorkersForThisMachine());
    const size_t inFlightPerWorker = frameSetBytes + 11 * panoramaBytes;
    const size_t peak = static_cast<size_t>(budgeted.peakMemoryKiB) * 1024;
    EXPECT_LE(peak, budgetMiB * MiB + workers * inFlightPerWorker)
        << "peak " << peak / MiB << " MiB with " << workers << " workers";
}

}  // namespace
