#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A job as a plan of tasks: each task is one run of a companion program, with everything an engine needs
// to run it on this machine or hand it to a batch scheduler. The plan is plain data: whoever makes it has
// already placed the files the tasks read (settings files, directories), so an engine only starts the
// programs, in an order the dependencies allow, and says how they ended.
struct PlannedTask {
    std::string name;          // unique in the plan, also a file name part: "calibrate", "segment-2", "join"
    std::string stage;         // the job's stage it belongs to, for messages: "stitching", "tracking"
    std::string announcement;  // the line said when it starts, without the program's prefix; "": none
    std::vector<std::string> argv;         // argv[0] is the program's absolute path
    std::string workingDirectory;          // absolute
    std::string log;                       // absolute: its standard output goes here (replaced)
    std::vector<std::string> environment;  // "NAME=value" added to, or replacing, the job's own
    std::vector<std::string> inputs;       // absolute paths of the files it reads
    std::vector<std::string> outputs;      // absolute paths of the files it writes
    std::vector<std::string> after;        // names of the tasks that must have ended well before it starts
    // Tasks of one non-empty group may run side by side (a scheduler's array job); a task outside any
    // group runs alone. A grouped task writes its standard error into its log as well, so that tasks
    // running at once do not mix their messages.
    std::string group;
    std::size_t memoryBytes = 0;  // what it may take at the most (0: not said); its budget is set to it
    // An exit status that still means a result, but one that may be short or wrong (the stitcher's 3);
    // 0 when only 0 does.
    int incompleteStatus = 0;
};

struct TaskPlan {
    std::vector<PlannedTask> tasks;  // in an order that runs each task after those it needs
};

// How one task ended.
struct TaskEnd {
    std::string task;
    int exitStatus = -1;  // -1 when it could not be started or did not exit normally
    int signal = 0;       // the signal that ended it, if one did
    std::string startError;
    std::vector<std::string> lastErrorLines;  // the last lines it wrote on standard error, when kept
};

// Whether it ended with a result: status 0, or the task's incompleteStatus.
bool endedWell(const PlannedTask& task, const TaskEnd& end);

// Why the plan cannot be run as it stands (a name twice, a dependency on a task that is not before it, a
// task without a program); "" when it can.
std::string planFault(const TaskPlan& plan);

// The task of that name; nullptr when the plan has none.
const PlannedTask* findTask(const TaskPlan& plan, const std::string& name);

// What went wrong with a task that did not end well, in the job's words: "scenecast-stitch ended with exit
// status 1", "cannot start ...: ...". Empty when it ended well.
std::string failureOf(const PlannedTask& task, const TaskEnd& end);

// The last `count` non-empty lines of a log, oldest first; none when it cannot be read.
std::vector<std::string> lastLogLines(const std::string& log, std::size_t count);

// The lines a failed task is reported with, on standard error: "<program>: the <stage> stage failed
// (task <name>): <failure>; its messages are in <log>", then the last lines of its log, each after "  | ".
void reportTaskFailure(const std::string& program, const PlannedTask& task, const TaskEnd& end);

// The plan as its engine reports it: done when every task ended well, failed at the first that did not
// (the others are stopped or never started), stopped by a signal, or submitted to a batch scheduler
// that runs it on its own (TaskEngine::submit).
struct PlanRun {
    enum class Outcome { done, failed, stopped, submitted };
    Outcome outcome = Outcome::done;
    std::vector<TaskEnd> ended;  // every task that ran, in the order they ended
    std::string failedTask;      // for failed: the task that failed first
};

// Runs a plan: on this machine, or through a batch scheduler. Says each task's announcement as it starts
// on `said` (prefixed by the program's name), reports a failed task with reportTaskFailure, and passes a
// SIGINT or SIGTERM (SignalRelay) on to what runs, then waits for it.
class TaskEngine {
  public:
    virtual ~TaskEngine() = default;
    virtual PlanRun run(const TaskPlan& plan) = 0;
    // Hands the plan over without waiting for it, where the engine can (a batch scheduler: the outcome
    // is then submitted); an engine that cannot runs it.
    virtual PlanRun submit(const TaskPlan& plan) { return run(plan); }
};
