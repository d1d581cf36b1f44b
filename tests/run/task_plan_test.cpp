// Plans of tasks and the local engine that runs them, on small shell tasks that show what ran when.
#include "run/task_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "run/local_engine.h"
#include "run/segment_plan.h"
#include "temp_directory.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDirectory;

// The cuts are the stitcher's own rule; the job leaves the last segment open to the inputs' end.
TEST(SegmentBounds, TheLastSegmentRunsToTheInputsEnd) {
    struct Case {
        long frameSets;
        int segments;
        std::vector<long> starts;
    };
    // The starts are the multiples of 12 nearest to an even split: 250 / 4 = 62.5 gives 60, 125
    // gives 120 and 187.5 gives 192. Thirty frame sets have room for only three such starts, so
    // fewer segments come back than the eight asked for. No frame sets still give one segment,
    // starting at 0.
    const std::vector<Case> cases = {{250, 4, {0, 60, 120, 192}}, {30, 8, {0, 12, 24}}, {0, 3, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frameSets) + " in " + std::to_string(c.segments));
        const std::vector<FrameRange> bounds = segmentBounds(c.frameSets, c.segments);
        // An assertion, because the loop below indexes c.starts by the size of bounds.
        ASSERT_EQ(bounds.size(), c.starts.size());
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            EXPECT_EQ(bounds[i].start, c.starts[i]);
            // Each segment ends where the next one starts, so no frame set is lost between them,
            // and -1 marks the open end of the last.
            EXPECT_EQ(bounds[i].end, i + 1 < bounds.size() ? c.starts[i + 1] : -1);
        }
    }
}

TEST(SegmentMemory, AsManySideBySideAsTheBudgetHoldsSharingItEqually) {
    constexpr std::size_t MiB = 1024 * 1024;
    struct Case {
        std::size_t budget, least;
        int segments, cores, sideBySide;
    };
    // The smallest of three limits decides. The first row is held by memory, 2560 / 600 = 4 whole
    // shares; the second by its 3 segments; the third by its 2 cores, although memory would hold
    // 25.
    const std::vector<Case> cases = {
        {2560 * MiB, 600 * MiB, 8, 16, 4},
        {2560 * MiB, 600 * MiB, 3, 16, 3},
        {2560 * MiB, 100 * MiB, 8, 2, 2},
        // A budget that not even one fits: one at a time, with the whole budget.
        {300 * MiB, 600 * MiB, 4, 16, 1},
    };
    for (const Case& c : cases) {
        const SegmentMemory memory = segmentMemory(c.budget, c.segments, c.least, c.cores);
        EXPECT_EQ(memory.sideBySide, c.sideBySide) << c.budget / MiB << " MB, " << c.segments << " segments";
        // The share is the budget divided by those that run, not the least amount: four side by
        // side get 640 MiB each, above the 600 they need. The division rounds down, so the shares
        // never add up to more than the budget.
        EXPECT_EQ(memory.perSegment, c.budget / static_cast<std::size_t>(c.sideBySide));
    }
}

TEST(TaskPlan, APlanWhoseTasksCannotRunInItsOrderIsFaulted) {
    const auto task = [](const std::string& name, std::vector<std::string> after) {
        PlannedTask planned;
        planned.name = name;
        planned.argv = {"/bin/true"};
        planned.after = std::move(after);
        return planned;
    };
    // A task may name only tasks listed before it, so the same pair is accepted as a, b and
    // faulted as b, a. A repeated name and an empty command are faults too.
    EXPECT_EQ(planFault({{task("a", {}), task("b", {"a"})}}), "");
    EXPECT_NE(planFault({{task("b", {"a"}), task("a", {})}}), "");
    EXPECT_NE(planFault({{task("a", {}), task("a", {})}}), "");
    PlannedTask empty = task("c", {});
    empty.argv.clear();
    EXPECT_NE(planFault({{empty}}), "");
}

// Shell tasks in one directory; each grouped one counts, as it starts, the grouped tasks running then.
class LocalEngineTest : public ::testing::Test {
  protected:
    PlannedTask shellTask(const std::string& name, const std::string& script, const std::string& group = "") {
        PlannedTask task;
        task.name = name;
        task.stage = "testing";
        task.announcement = "running " + name;
        task.argv = {"/bin/sh", "-c", script};
        task.workingDirectory = directory.path();
        task.log = directory.file(name + ".log");
        task.group = group;
        // Only grouped tasks carry a memory need. The tests set their budgets in the same small
        // unit, so a budget of 250 holds two of them.
        task.memoryBytes = group.empty() ? 0 : 100;
        return task;
    }
    // Marks itself running, notes how many are, works for a while, then leaves its output.
    PlannedTask countingTask(const std::string& name) {
        // Each task appends its count with >>, so tasks that overlap don't wipe out each other's
        // lines. The sleep keeps the marker in place long enough for a task started alongside to
        // count it.
        return shellTask(name,
                         "touch running." + name +
                             "; ls running.* | wc -l >> counts; sleep 0.3; rm running." + name + "; touch " +
                             name + ".out",
                         "parts");
    }
    PlanRun run(const TaskPlan& plan, std::size_t budget, std::string& errors) {
        std::ostringstream said;
        std::ostringstream caught;
        std::streambuf* previous = std::cerr.rdbuf(caught.rdbuf());
        LocalEngine engine("tester", said, budget);
        const PlanRun result = engine.run(plan);
        // std::cerr has to get its own buffer back before caught is destroyed at the end of this
        // function, or later output would go to a dead buffer.
        std::cerr.rdbuf(previous);
        errors = caught.str();
        announced = said.str();
        return result;
    }
    std::vector<int> counts() const {
        std::istringstream in(testsupport::readTextFile(directory.file("counts")));
        std::vector<int> values;
        // Reading with >> skips blanks, so it doesn't matter whether wc pads its numbers.
        for (int value; in >> value;) values.push_back(value);
        return values;
    }

    TempDirectory directory;
    std::string announced;
};

TEST_F(LocalEngineTest, AGroupRunsSideBySideWithinTheBudgetAndWhatNeedsItRunsAfterIt) {
    TaskPlan plan;
    for (const char* name : {"p1", "p2", "p3", "p4"}) plan.tasks.push_back(countingTask(name));
    // The script itself fails unless the four outputs exist, so starting too early would fail the
    // plan.
    PlannedTask last =
        shellTask("last", "test -f p1.out && test -f p2.out && test -f p3.out && test -f p4.out");
    last.after = {"p1", "p2", "p3", "p4"};
    plan.tasks.push_back(last);
    std::string errors;
    const PlanRun result = run(plan, 250, errors);
    EXPECT_EQ(result.outcome, PlanRun::Outcome::done) << errors;
    ASSERT_EQ(result.ended.size(), 5u);
    EXPECT_EQ(result.ended.back().task, "last");
    const std::vector<int> seen = counts();
    ASSERT_EQ(seen.size(), 4u);
    // The highest count is compared because a task that starts first may see only itself.
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 2) << "two of 100 bytes fit a budget of 250";
    EXPECT_NE(announced.find("tester: running p4\n"), std::string::npos) << announced;
}

TEST_F(LocalEngineTest, AFailingTaskStopsTheOthersAndIsReportedWithItsLogsEnd) {
    TaskPlan plan;
    // Sleeping 20 seconds against the limit of 10 below shows that the task was stopped and not
    // waited for. Both tasks fit the budget of 1000 together, so it can be running when the other
    // one fails.
    plan.tasks.push_back(shellTask("slow", "sleep 20; touch slow.out", "parts"));
    plan.tasks.push_back(
        shellTask("broken", "echo 'the first line'; echo 'what went wrong' >&2; exit 4", "parts"));
    PlannedTask last = shellTask("last", "touch last.out");
    last.after = {"slow", "broken"};
    plan.tasks.push_back(last);
    std::string errors;
    const auto start = std::chrono::steady_clock::now();
    const PlanRun result = run(plan, 1000, errors);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0)
        << "the slow task was stopped";
    EXPECT_EQ(result.outcome, PlanRun::Outcome::failed);
    EXPECT_EQ(result.failedTask, "broken");
    EXPECT_FALSE(fs::exists(directory.file("slow.out")));
    EXPECT_FALSE(fs::exists(directory.file("last.out")));
    EXPECT_NE(errors.find("tester: the testing stage failed (task broken): sh ended with exit status 4; its "
                          "messages are in " +
                          directory.file("broken.log")),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("  | what went wrong\n"), std::string::npos) << errors;
}

TEST_F(LocalEngineTest, AProgramThatCannotStartFailsThePlan) {
    PlannedTask missing = shellTask("missing", "");
    missing.argv = {directory.file("no such program")};
    // The same failure is checked for a task on its own and for one in a group.
    for (const std::string& group : {std::string(), std::string("parts")}) {
        missing.group = group;
        std::string errors;
        const PlanRun result = run({{missing}}, 1000, errors);
        EXPECT_EQ(result.outcome, PlanRun::Outcome::failed) << group;
        EXPECT_NE(errors.find("(task missing): cannot start " + directory.file("no such program")),
                  std::string::npos)
            << errors;
    }
}

}  // namespace
