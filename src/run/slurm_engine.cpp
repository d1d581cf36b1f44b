#include "slurm_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "common/shell_words.h"
#include "console/shown_path.h"
#include "signal_relay.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// How often the tasks' status files are looked at, and how often the cluster is asked about the jobs.
const int kPollMilliseconds = 200;
const int kAskMilliseconds = 2000;
// A job the controller does not list yet just after sbatch is taken for ended only after this long.
const double kUnlistedSeconds = 30;
// A status file written on a node may reach this machine's view of shared storage a little after the
// controller says the job ended (attribute caches of NFS clients).
const double kStatusFileGraceSeconds = 10;
// How long a job may take to end once its tasks have.
const double kJobEndSeconds = 30;
// The controller not answering for this long ends the follow; the jobs may still run.
const double kUnansweredSeconds = 300;
// Lines of a job's own output shown when its task left no status.
const std::size_t kOutputLinesShown = 6;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string joined(const std::vector<std::string>& words, const std::string& separator) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

std::string statusFileOf(const std::string& scriptDirectory, const PlannedTask& task) {
    return scriptDirectory + "/" + task.name + ".status";
}

ScriptedTask scriptedTask(const PlannedTask& task, const std::string& scriptDirectory) {
    ScriptedTask scripted;
    scripted.name = task.name;
    scripted.argv = task.argv;
    scripted.workingDirectory = task.workingDirectory;
    scripted.log = task.log;
    scripted.environment = task.environment;
    scripted.statusFile = statusFileOf(scriptDirectory, task);
    scripted.alsoGoodStatus = task.incompleteStatus;
    return scripted;
}

// The id of the job's element that runs its task `position`: "13_2" in an array job, "14" otherwise.
std::string elementId(const PlanBatchJob& job, const std::string& jobId, std::size_t position) {
    return job.job.array ? jobId + "_" + std::to_string(position) : jobId;
}

// Slurm's own output file of that element, as the job's --output pattern names it.
std::string slurmOutputOf(const PlanBatchJob& job, const std::string& jobId, std::size_t position) {
    std::string path = job.job.slurmOutput;
    const auto put = [&](const std::string& pattern, const std::string& value) {
        const std::size_t at = path.rfind(pattern);
        if (at != std::string::npos) path.replace(at, pattern.size(), value);
    };
    put("%a", std::to_string(position));
    put("%A", jobId);
    put("%j", jobId);
    return path;
}

}  // namespace

std::vector<PlanBatchJob> planBatchJobs(const TaskPlan& plan, const std::string& scriptDirectory,
                                        const std::vector<std::string>& sbatchOptions) {
    std::vector<PlanBatchJob> jobs;
    std::string options;
    for (const std::string& option : sbatchOptions) options += shellQuoted(option) + " ";
    for (std::size_t i = 0; i < plan.tasks.size(); ++i) {
        const PlannedTask& task = plan.tasks[i];
        const bool continues =
            !jobs.empty() && task.group == plan.tasks[jobs.back().taskIndices.back()].group;
        if (!continues) {
            PlanBatchJob next;
            const std::string base = task.group.empty() ? task.name : task.group;
            next.job.name = "scenecast-" + base;
            next.job.array = !task.group.empty();
            next.job.slurmOutput = scriptDirectory + "/" + base + (next.job.array ? "-%A_%a.out" : "-%j.out");
            next.script = scriptDirectory + "/" + base + ".sh";
            const std::string after = jobs.empty() ? ""
                                                   : "--dependency=afterok:<job id of " +
                                                         fs::path(jobs.back().script).filename().string() +
                                                         "> --kill-on-invalid-dep=yes ";
            next.job.submitLine = "sbatch " + options + after + shellQuoted(next.script);
            jobs.push_back(next);
        }
        PlanBatchJob& job = jobs.back();
        job.taskIndices.push_back(i);
        job.job.tasks.push_back(scriptedTask(task, scriptDirectory));
        job.job.memoryMegabytes = std::max(job.job.memoryMegabytes, (task.memoryBytes + (1 << 20) - 1) >> 20);
    }
    for (PlanBatchJob& job : jobs) {
        std::vector<std::string> names;
        for (const ScriptedTask& task : job.job.tasks) names.push_back(task.name);
        job.job.description =
            job.job.array ? "The tasks " + joined(names, ", ") + ", side by side: array task i runs the i-th."
                          : "The tasks " + joined(names, ", ") + ", one after another.";
    }
    return jobs;
}

struct SlurmEngine::Submitted {
    std::string scriptDirectory;
    std::vector<PlanBatchJob> jobs;
    std::vector<std::string> ids;  // one per job, in order
};

SlurmEngine::SlurmEngine(std::string program, std::ostream& said, std::vector<std::string> sbatchOptions)
    : program_(std::move(program)),
      said_(said),
      sbatchOptions_(sbatchOptions),
      commands_(std::move(sbatchOptions)) {}

bool SlurmEngine::submitJobs(const TaskPlan& plan, Submitted& submitted, PlanRun& outcome) {
    outcome.outcome = PlanRun::Outcome::failed;
    const std::string fault = planFault(plan);
    if (!fault.empty() || plan.tasks.empty()) {
        std::cerr << program_ << ": cannot submit the plan: " << (fault.empty() ? "it has no tasks" : fault)
                  << std::endl;
        return false;
    }
    submitted.scriptDirectory = (fs::path(plan.tasks.front().log).parent_path() / "slurm").string();
    std::error_code error;
    fs::create_directories(submitted.scriptDirectory, error);
    if (error) {
        std::cerr << program_ << ": cannot make " << console::shownPath(submitted.scriptDirectory) << ": "
                  << error.message() << std::endl;
        return false;
    }
    submitted.jobs = planBatchJobs(plan, submitted.scriptDirectory, sbatchOptions_);
    for (const PlanBatchJob& job : submitted.jobs) {
        const std::string jobFault = batchJobFault(job.job);
        if (!jobFault.empty()) {
            std::cerr << program_ << ": cannot write " << console::shownPath(job.script) << ": " << jobFault
                      << std::endl;
            return false;
        }
        for (const ScriptedTask& task : job.job.tasks) fs::remove(task.statusFile, error);
        std::ofstream(job.script) << batchScript(job.job);
        if (chmod(job.script.c_str(), 0755) != 0) {
            std::cerr << program_ << ": cannot write " << console::shownPath(job.script) << std::endl;
            return false;
        }
    }
    for (const PlanBatchJob& job : submitted.jobs) {
        std::string refusal;
        const std::string id =
            commands_.submit(job.script, submitted.ids.empty() ? "" : submitted.ids.back(), refusal);
        if (id.empty()) {
            commands_.cancel(submitted.ids);
            std::cerr << program_ << ": sbatch did not take " << console::shownPath(job.script) << ": "
                      << refusal << std::endl;
            return false;
        }
        submitted.ids.push_back(id);
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < submitted.jobs.size(); ++i) {
        const PlanBatchJob& job = submitted.jobs[i];
        lines.push_back((job.job.array ? "array job " : "job ") + submitted.ids[i] + " (" +
                        fs::path(job.script).filename().string() + ", " +
                        std::to_string(job.job.tasks.size()) +
                        (job.job.tasks.size() == 1 ? " task)" : " tasks)"));
    }
    said_ << program_ << ": submitted to Slurm: " << joined(lines, ", then ") << std::endl;
    outcome.outcome = PlanRun::Outcome::done;
    return true;
}

PlanRun SlurmEngine::submit(const TaskPlan& plan) {
    PlanRun outcome;
    Submitted submitted;
    if (!submitJobs(plan, submitted, outcome)) return outcome;
    outcome.outcome = PlanRun::Outcome::submitted;
    const std::string ids = joined(submitted.ids, ",");
    std::cout << program_ << ": Slurm jobs " << ids << "; follow them with: squeue --jobs=" << ids << "\n"
              << program_ << ": how they ended: sacct --jobs=" << ids
              << " --format=JobID,JobName,State,ExitCode\n"
              << program_ << ": each task's messages are in its log ("
              << console::shownPath(plan.tasks.front().log)
              << ", ...), the scripts and Slurm's own output in "
              << console::shownPath(submitted.scriptDirectory) << std::endl;
    return outcome;
}

PlanRun SlurmEngine::run(const TaskPlan& plan) {
    PlanRun outcome;
    Submitted submitted;
    if (!submitJobs(plan, submitted, outcome)) return outcome;
    follow(plan, submitted, outcome);
    return outcome;
}

// A task whose job ended before the task had: cancelled, out of time or memory, its node lost, or its
// directories not on storage the node sees (the script says so in Slurm's output of the job).
void SlurmEngine::reportLostTask(const PlannedTask& task, const std::string& element,
                                 const std::string& slurmOutput) const {
    std::string error, state;
    if (const auto states = commands_.states(element, error)) {
        for (const SlurmJobState& s : *states)
            if (s.id == element) state = s.state;
    }
    std::vector<std::string> lines = lastLogLines(task.log, kOutputLinesShown);
    const bool fromOutput = lines.empty();
    if (fromOutput) lines = lastLogLines(slurmOutput, kOutputLinesShown);
    std::cerr << program_ << ": the " << task.stage << " stage failed (task " << task.name
              << "): its Slurm job " << element << " ended" << (state.empty() ? "" : " " + state)
              << " before the task did; its messages are in " << console::shownPath(task.log)
              << ", Slurm's output of the job in " << console::shownPath(slurmOutput) << std::endl;
    for (const std::string& line : lines) std::cerr << "  | " << line << "\n";
    std::cerr << std::flush;
}

// A submitted plan while the engine follows it.
struct SlurmEngine::Following {
    Following(const TaskPlan& plan, const Submitted& submitted, PlanRun& outcome)
        : plan(plan), submitted(submitted), outcome(outcome), overAt(submitted.jobs.size()) {}

    const TaskPlan& plan;
    const Submitted& submitted;
    PlanRun& outcome;
    Clock::time_point submittedAt = Clock::now();
    Clock::time_point answeredAt = Clock::now();
    std::vector<std::optional<Clock::time_point>> overAt;  // per job: since when the cluster says it ended
    std::map<std::size_t, Clock::time_point> startedAt;    // by task: since when its status file says so
    std::set<std::size_t> ended;
};

// Follows the jobs through their tasks' status files, which say when a task starts and how it ends, and
// through the cluster, which says when a job has ended (a job that ends while a task of it has no exit
// status lost that task).
void SlurmEngine::follow(const TaskPlan& plan, const Submitted& submitted, PlanRun& outcome) {
    Following following(plan, submitted, outcome);
    std::optional<Clock::time_point> allEndedAt;
    Clock::time_point askedAt = Clock::now();
    while (true) {
        if (SignalRelay::received() > 0) {
            commands_.cancel(submitted.ids);
            outcome.outcome = PlanRun::Outcome::stopped;
            return;
        }
        if (!readStatusFiles(following)) return;
        const bool allEnded = following.ended.size() == plan.tasks.size();
        if (allEnded) {
            // The last job ends a moment after its last task, which the user's next squeue should find.
            if (!allEndedAt) allEndedAt = Clock::now();
            if (following.overAt.back() || secondsSince(*allEndedAt) > kJobEndSeconds) return;
        }
        // Once every task has ended, only the jobs' own end is awaited: ask until the cluster has it.
        if (allEnded || secondsSince(askedAt) * 1000 >= kAskMilliseconds) {
            askedAt = Clock::now();
            if (!askCluster(following) || lostATask(following)) return;
        }
        usleep(kPollMilliseconds * 1000);
    }
}

bool SlurmEngine::readStatusFiles(Following& following) const {
    for (const PlanBatchJob& job : following.submitted.jobs) {
        for (std::size_t p = 0; p < job.taskIndices.size(); ++p) {
            const std::size_t index = job.taskIndices[p];
            if (following.ended.count(index) > 0) continue;
            std::ifstream in(job.job.tasks[p].statusFile);
            if (!in) continue;
            const PlannedTask& task = following.plan.tasks[index];
            if (following.startedAt.emplace(index, Clock::now()).second && !task.announcement.empty())
                said_ << program_ << ": " << task.announcement << std::endl;
            TaskEnd end;
            end.task = task.name;
            if (!(in >> end.exitStatus)) continue;
            following.ended.insert(index);
            following.outcome.ended.push_back(end);
            if (!endedWell(task, end)) {
                commands_.cancel(following.submitted.ids);
                following.outcome.outcome = PlanRun::Outcome::failed;
                following.outcome.failedTask = task.name;
                reportTaskFailure(program_, task, end);
                return false;
            }
            said_ << program_ << ": " << task.name << " done in " << std::fixed << std::setprecision(1)
                  << secondsSince(following.startedAt[index]) << " s" << std::defaultfloat << std::endl;
        }
    }
    return true;
}

bool SlurmEngine::askCluster(Following& following) const {
    for (std::size_t j = 0; j < following.submitted.jobs.size(); ++j) {
        if (following.overAt[j]) continue;
        std::string error;
        const auto states = commands_.states(following.submitted.ids[j], error);
        if (!states) {
            if (secondsSince(following.answeredAt) <= kUnansweredSeconds) continue;
            std::cerr << program_ << ": Slurm has not answered for " << kUnansweredSeconds << " s (" << error
                      << "); the jobs may still run: squeue --jobs=" << joined(following.submitted.ids, ",")
                      << std::endl;
            following.outcome.outcome = PlanRun::Outcome::failed;
            return false;
        }
        following.answeredAt = Clock::now();
        const bool active = std::any_of(states->begin(), states->end(), [](const SlurmJobState& state) {
            return slurmStateActive(state.state);
        });
        // Just after sbatch, a busy controller may not list a job yet.
        if (!active && (!states->empty() || secondsSince(following.submittedAt) > kUnlistedSeconds))
            following.overAt[j] = Clock::now();
    }
    return true;
}

bool SlurmEngine::lostATask(Following& following) const {
    for (std::size_t j = 0; j < following.submitted.jobs.size(); ++j) {
        if (!following.overAt[j] || secondsSince(*following.overAt[j]) <= kStatusFileGraceSeconds) continue;
        const PlanBatchJob& job = following.submitted.jobs[j];
        for (std::size_t p = 0; p < job.taskIndices.size(); ++p) {
            const PlannedTask& task = following.plan.tasks[job.taskIndices[p]];
            if (following.ended.count(job.taskIndices[p]) > 0) continue;
            const std::string& id = following.submitted.ids[j];
            reportLostTask(task, elementId(job, id, p), slurmOutputOf(job, id, p));
            commands_.cancel(following.submitted.ids);
            following.outcome.outcome = PlanRun::Outcome::failed;
            following.outcome.failedTask = task.name;
            TaskEnd end;
            end.task = task.name;
            following.outcome.ended.push_back(end);
            return true;
        }
    }
    return false;
}
