// The memory budget makes the run's pipeline shallower and changes nothing else: the same frames reach the
// file, in the same order, with the same messages.
#include "stitching/run/memory_budget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "sample_scene.h"
#include "stitch_program.h"
#include "stitching/run/compose_pool.h"
#include "stitching/run/stitching_run.h"
#include "synthetic_rig.h"
#include "temp_directory.h"
#include "video_frames.h"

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
            EXPECT_NE(complaint.find(kMemoryBudgetVariable), std::string::npos) << complaint;
        }
    }
}

// The plan once the first panorama is composed: from what the run holds then, as many workers, frame sets
// decoded ahead and panoramas waiting as the budget holds and the machine can use, never fewer than one; and
// a budget that even the least does not fit is said to be so.
TEST(MemoryBudget, TheRunIsAsWideAndDeepAsTheBudgetAllowsAndSaysWhenEvenTheLeastDoesNotFit) {
    struct Case {
        const char* name;
        size_t budget, held, peak;
        int mostWorkers;
        int workers, readAhead, waiting;
        bool met;
    };
    const std::vector<Case> cases = {
        {"the machine decides", 8000 * MiB, 200 * MiB, 300 * MiB, 4, 4, 10, 6, true},
        {"the budget decides", 500 * MiB, 200 * MiB, 300 * MiB, 14, 3, 3, 3, true},
        {"exactly the least", 300 * MiB, 200 * MiB, 250 * MiB, 14, 1, 1, 1, true},
        {"held beyond the budget", 300 * MiB, 290 * MiB, 290 * MiB, 14, 1, 1, 1, false},
        {"a first panorama beyond the budget", 1000 * MiB, 200 * MiB, 1200 * MiB, 14, 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        MemoryNeeds needs;
        needs.before = 70 * MiB;
        needs.held = c.held;
        needs.peak = c.peak;
        needs.perWorker = 80 * MiB;
        needs.perFrameSet = 10 * MiB;
        needs.perWaiting = 10 * MiB;
        needs.mostWorkers = c.mostWorkers;
        const MemoryPlan plan = planWithin(c.budget, needs);
        EXPECT_EQ(plan.workers, c.workers) << c.name;
        EXPECT_EQ(plan.readAhead, c.readAhead) << c.name;
        EXPECT_EQ(plan.waiting, c.waiting) << c.name;
        EXPECT_EQ(plan.met, c.met) << c.name;
        if (c.met) {
            EXPECT_LE(plan.planned, c.budget) << c.name;
        }
        const std::string line = describePlan(c.budget, needs, plan);
        EXPECT_NE(line.find(std::to_string(plan.workers) +
                            (plan.workers == 1 ? " compose worker x 80 MB" : " compose workers x 80 MB")),
                  std::string::npos)
            << line;
        EXPECT_EQ(line.find("more than the budget") != std::string::npos, !c.met) << line;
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
        setenv(kMemoryBudgetVariable, budgetMegabytes, 1);
    else
        unsetenv(kMemoryBudgetVariable);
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
    unsetenv(kMemoryBudgetVariable);
    cv::VideoCapture written(work.file(kOutputVideo));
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

// The budget holds in a real run at the size it matters: the peak stays within the budget plus the frame set
// each worker has in flight, and the frames are those of a run without a budget.
TEST(MemoryBudget, ARunAt1280x720StaysWithinItsBudgetPlusOneFrameSetPerWorker) {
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
    std::vector<std::string> verbose = {"--verbose"};
    verbose.insert(verbose.end(), paths.begin(), paths.end());
    const StitchRun budgeted = runStitchProgram(
        budgetWork.path(), verbose, {std::string(kMemoryBudgetVariable) + "=" + std::to_string(budgetMiB)});
    ASSERT_EQ(unlimited.exitStatus, 0) << unlimited.output << unlimited.errors;
    ASSERT_EQ(budgeted.exitStatus, 0) << budgeted.output << budgeted.errors;

    const std::vector<cv::Mat> expected = testsupport::readAllFrames(unlimitedWork.file(kOutputVideo));
    const std::vector<cv::Mat> frames = testsupport::readAllFrames(budgetWork.file(kOutputVideo));
    ASSERT_EQ(expected.size(), static_cast<size_t>(options.frames));
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t k = 0; k < frames.size(); ++k)
        EXPECT_EQ(cv::norm(frames[k], expected[k], cv::NORM_INF), 0) << "frame " << k;

    // The run's own accounting says how many workers it chose.
    const size_t at = budgeted.errors.find("Memory budget 400 MB: ");
    ASSERT_NE(at, std::string::npos) << budgeted.errors;
    const size_t workersAt = budgeted.errors.find(" compose worker", at);
    ASSERT_NE(workersAt, std::string::npos) << budgeted.errors;
    const int workers = std::stoi(budgeted.errors.substr(budgeted.errors.rfind("; ", workersAt) + 2));
    EXPECT_EQ(budgeted.errors.find("cannot be met"), std::string::npos) << budgeted.errors;
    const size_t frameSetBytes = 3 * static_cast<size_t>(options.cameraWidth) * options.cameraHeight * 3;
    const size_t peak = static_cast<size_t>(budgeted.peakMemoryKiB) * 1024;
    EXPECT_LE(peak, budgetMiB * MiB + workers * frameSetBytes)
        << "peak " << peak / MiB << " MiB with " << workers << " workers";
}

}  // namespace
