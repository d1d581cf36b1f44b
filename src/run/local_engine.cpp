/*
 * Runs a plan's tasks from one loop. Schedule picks a task whose predecessors have ended well; a
 * task without a group is run and waited for on the spot, while a group's task becomes a
 * background child that the loop polls with waitpid. The finish step takes the end of a task and
 * either marks it done, so that its dependents may start, or turns on stopping, after which
 * nothing new starts but running children are still reaped. SignalRelay counts the signals, and
 * the loop passes new ones on to the running children.
 */
#include "local_engine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iomanip>
#include <map>
#include <set>

#include "common/child_process.h"
#include "signal_relay.h"
#include "stage_program.h"

namespace {

// How often the engine looks at its children and at signals.
const int kPollMilliseconds = 50;

using Clock = std::chrono::steady_clock;

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

// Starts a task of a group: both its standard output and its standard error go into its log.
pid_t startQuietly(const PlannedTask& task, std::string& error) {
    // Local copies that live until posix_spawn has returned, since the pointer arrays are built
    // from them.
    std::vector<std::string> arguments = task.argv;
    std::vector<std::string> environment = environmentWith(task.environment);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    FileActions setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the child in the order they are added: the directory changes before the
    // log is opened, so a relative log path is taken from the task's working directory. Descriptor
    // 2 is copied from 1 only once 1 is the log.
    posix_spawn_file_actions_addchdir_np(&setup.actions, task.workingDirectory.c_str());
    posix_spawn_file_actions_addopen(&setup.actions, 1, task.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    const OwnGroupSpawnAttributes attributes;
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, argv[0], &setup.actions, attributes.get(), argv.data(), envp.data());
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        error = std::strerror(spawned);
        return -1;
    }
    return child;
}

// A child reaped here has either exited or been killed by a signal, so one field is set and the
// other keeps its default.
TaskEnd endOf(const std::string& name, int status) {
    TaskEnd end;
    end.task = name;
    if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

// A task outside any group, run as a stage is: its standard error shown as it writes it.
TaskEnd runAlone(const PlannedTask& task) {
    StageCommand command;
    command.argv = task.argv;
    command.workingDirectory = task.workingDirectory;
    command.outputLog = task.log;
    command.environment = task.environment;
    const StageResult result = runStageProgram(command);
    TaskEnd end;
    end.task = task.name;
    end.exitStatus = result.exitStatus;
    end.signal = result.signal;
    end.startError = result.startError;
    end.lastErrorLines = result.lastErrorLines;
    return end;
}

// The plan's progress: which tasks ended well, which run, which may start.
class Schedule {
  public:
    explicit Schedule(const TaskPlan& plan) : plan_(plan) {}

    // The next task that may start now, given what runs and the budget; -1 when none.
    int next(const std::map<pid_t, int>& running, std::size_t runningBytes, std::size_t budget) const {
        // Goes through the tasks in plan order, so the earliest of several ready ones starts
        // first.
        for (std::size_t i = 0; i < plan_.tasks.size(); ++i) {
            if (started_.count(i) > 0) continue;
            const PlannedTask& task = plan_.tasks[i];
            if (!std::all_of(task.after.begin(), task.after.end(),
                             [&](const std::string& name) { return done_.count(name) > 0; }))
                continue;
            // With nothing running the budget is not consulted, so a task larger than the whole
            // budget still gets its turn.
            if (running.empty()) return static_cast<int>(i);
            if (task.group.empty()) continue;
            const bool sameGroup = std::all_of(running.begin(), running.end(), [&](const auto& entry) {
                return plan_.tasks[static_cast<std::size_t>(entry.second)].group == task.group;
            });
            // With a budget of 1000 and two tasks of 400 running, a third of 400 would make 1200
            // and has to wait, but a later one of 150 makes 950 and may start before it.
            if (sameGroup && runningBytes + task.memoryBytes <= budget) return static_cast<int>(i);
        }
        return -1;
    }
    void started(int index) { started_.insert(static_cast<std::size_t>(index)); }
    void done(const std::string& name) { done_.insert(name); }

  private:
    // Held by reference, so the plan must outlive the schedule.
    const TaskPlan& plan_;
    std::set<std::size_t> started_;
    std::set<std::string> done_;
};

}  // namespace

LocalEngine::LocalEngine(std::string program, std::ostream& said, std::size_t memoryBudgetBytes)
    : program_(std::move(program)), said_(said), budget_(memoryBudgetBytes) {}

PlanRun LocalEngine::run(const TaskPlan& plan) {
    PlanRun outcome;
    Schedule schedule(plan);
    std::map<pid_t, int> running;
    std::map<pid_t, Clock::time_point> startedAt;
    std::size_t runningBytes = 0;
    int signalsPassed = SignalRelay::received();
    bool stopping = false;

    // Only the first failure is reported and sends SIGTERM; the ends that follow while stopping
    // are just recorded. Once a signal has come, a bad end is not reported as a failure, because
    // the run will count as stopped.
    const auto finish = [&](const PlannedTask& task, const TaskEnd& end) {
        outcome.ended.push_back(end);
        if (endedWell(task, end)) {
            schedule.done(task.name);
            return;
        }
        if (stopping) return;
        stopping = true;
        if (SignalRelay::received() > 0) return;
        outcome.outcome = PlanRun::Outcome::failed;
        outcome.failedTask = task.name;
        reportTaskFailure(program_, task, end);
        for (const auto& [pid, index] : running) kill(pid, SIGTERM);
    };

    while (true) {
        // The children are in process groups of their own, so a Ctrl-C at the terminal does not
        // reach them by itself. Each signal counted since the last look becomes one kill per
        // child, with the latest signal's number.
        if (SignalRelay::received() > signalsPassed) {
            stopping = true;
            for (; signalsPassed < SignalRelay::received(); ++signalsPassed) {
                for (const auto& [pid, index] : running) kill(pid, SignalRelay::latest());
            }
        }
        int index = stopping ? -1 : schedule.next(running, runningBytes, budget_);
        while (index >= 0) {
            const PlannedTask& task = plan.tasks[static_cast<std::size_t>(index)];
            schedule.started(index);
            if (!task.announcement.empty()) said_ << program_ << ": " << task.announcement << std::endl;
            if (task.group.empty()) {
                finish(task, runAlone(task));
                // A task without a group starts only when nothing else runs, so there is no child
                // left to pass these signals to; they are counted as passed.
                if (SignalRelay::received() > signalsPassed) signalsPassed = SignalRelay::received();
                if (SignalRelay::received() > 0) stopping = true;
                break;
            }
            TaskEnd failedStart;
            failedStart.task = task.name;
            const pid_t child = startQuietly(task, failedStart.startError);
            if (child < 0) {
                // Members of the group that started earlier may still be running: finish sends
                // them SIGTERM, and the polling below reaps them before the loop ends.
                finish(task, failedStart);
                break;
            }
            running[child] = index;
            startedAt[child] = Clock::now();
            runningBytes += task.memoryBytes;
            index = schedule.next(running, runningBytes, budget_);
        }
        if (running.empty()) {
            // No child is left, so the run is over if it is stopping or if no remaining task can
            // start, for instance because it waits for a name that never ended well.
            if (stopping || schedule.next(running, runningBytes, budget_) < 0) break;
            continue;
        }
        usleep(kPollMilliseconds * 1000);
        for (auto entry = running.begin(); entry != running.end();) {
            int status = 0;
            const pid_t waited = waitpid(entry->first, &status, WNOHANG);
            // 0 means the child still runs, and an interrupted call is tried again on the next
            // pass. Any other error means it cannot be waited for, and it is recorded as ended
            // with status -1.
            if (waited == 0 || (waited < 0 && errno == EINTR)) {
                ++entry;
                continue;
            }
            const PlannedTask& task = plan.tasks[static_cast<std::size_t>(entry->second)];
            const double seconds =
                std::chrono::duration<double>(Clock::now() - startedAt[entry->first]).count();
            runningBytes -= task.memoryBytes;
            const pid_t pid = entry->first;
            // The child leaves the map before finish is called, because finish signals everything
            // still in it and a reaped process number may be reused.
            entry = running.erase(entry);
            startedAt.erase(pid);
            TaskEnd end =
                waited < 0 ? TaskEnd{task.name, -1, 0, std::strerror(errno), {}} : endOf(task.name, status);
            if (endedWell(task, end))
                said_ << program_ << ": " << task.name << " done in " << std::fixed << std::setprecision(1)
                      << seconds << " s" << std::defaultfloat << std::endl;
            finish(task, end);
        }
    }
    // A signal outranks every other outcome, even a failure noted before it. Without one, fewer
    // ends than tasks, say 2 of 3, means that some task could never start, and that counts as
    // failed.
    if (SignalRelay::received() > 0) {
        outcome.outcome = PlanRun::Outcome::stopped;
    } else if (outcome.outcome == PlanRun::Outcome::done && outcome.ended.size() < plan.tasks.size()) {
        outcome.outcome = PlanRun::Outcome::failed;
    }
    return outcome;
}
