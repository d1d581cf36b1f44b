/*
 * Checks a plan's names and dependencies before it runs, then judges and words how its tasks
 * ended. endedWell is the single test of success: failureOf returns empty text when it holds, and
 * reportTaskFailure joins failureOf's text with the log lines that lastLogLines collects.
 */
#include "task_plan.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <set>

#include "console/shown_path.h"

namespace {

// Lines of a failed task's log shown with the failure; the whole log stays where it is.
const std::size_t kLogLinesShown = 6;

std::string programOf(const PlannedTask& task) {
    if (task.argv.empty()) return task.name;
    const std::string& path = task.argv.front();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool endedWell(const PlannedTask& task, const TaskEnd& end) {
    if (!end.startError.empty() || end.signal != 0) return false;
    // With incompleteStatus 3, statuses 0 and 3 pass and 1 fails; with incompleteStatus 0, just 0
    // passes.
    return end.exitStatus == 0 || (task.incompleteStatus != 0 && end.exitStatus == task.incompleteStatus);
}

std::string planFault(const TaskPlan& plan) {
    std::set<std::string> before;
    for (const PlannedTask& task : plan.tasks) {
        if (task.name.empty()) return "a task has no name";
        if (task.argv.empty()) return "the task " + task.name + " has no program";
        if (before.count(task.name) > 0) return "two tasks are named " + task.name;
        // The set holds only the tasks already passed, so an unknown name, a later task and the
        // task itself are all refused, which also rules out cycles.
        for (const std::string& needed : task.after) {
            if (before.count(needed) == 0)
                return "the task " + task.name + " needs " + needed + ", which does not come before it";
        }
        before.insert(task.name);
    }
    return "";
}

const PlannedTask* findTask(const TaskPlan& plan, const std::string& name) {
    const auto found = std::find_if(plan.tasks.begin(), plan.tasks.end(),
                                    [&](const PlannedTask& task) { return task.name == name; });
    // The pointer leads into plan.tasks, so it must not outlive the plan or a change to that
    // vector.
    return found == plan.tasks.end() ? nullptr : &*found;
}

std::string failureOf(const PlannedTask& task, const TaskEnd& end) {
    if (endedWell(task, end)) return "";
    const std::string program = programOf(task);
    // The start error comes first because exitStatus is still -1 then and would otherwise be
    // reported as the program's own.
    if (!end.startError.empty())
        return "cannot start " + (task.argv.empty() ? program : task.argv.front()) + ": " + end.startError;
    if (end.signal != 0)
        return program + " was ended by signal " + std::to_string(end.signal) + " (" + strsignal(end.signal) +
               ")";
    return program + " ended with exit status " + std::to_string(end.exitStatus);
}

std::vector<std::string> lastLogLines(const std::string& log, std::size_t count) {
    std::deque<std::string> lines;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        lines.push_back(line);
        // Dropping the oldest line here keeps at most count lines in memory, however long the log;
        // a count of 0 leaves none.
        if (lines.size() > count) lines.pop_front();
    }
    return {lines.begin(), lines.end()};
}

void reportTaskFailure(const std::string& program, const PlannedTask& task, const TaskEnd& end) {
    std::cerr << program << ": the " << task.stage << " stage failed (task " << task.name
              << "): " << failureOf(task, end) << "; its messages are in " << console::shownPath(task.log)
              << std::endl;
    for (const std::string& line : lastLogLines(task.log, kLogLinesShown))
        std::cerr << "  | " << line << "\n";
    std::cerr << std::flush;
}
