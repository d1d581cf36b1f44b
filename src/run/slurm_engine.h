#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "slurm_batch_script.h"
#include "slurm_commands.h"
#include "task_plan.h"

// Runs a plan through Slurm. The plan's tasks become batch jobs in the plan's order: the tasks of a group
// one array job (an array task each, side by side), each stretch of ungrouped tasks one job that runs them
// one after another, and each job after the one before it (--dependency=afterok). The scripts are written
// into a directory "slurm" beside the first task's log, where a person can read them and submit them again
// by hand; every task's exit status comes back through a file beside them, so the engine needs no
// accounting on the cluster, and the job's directories must be on storage that every node sees.
//
// run() submits and then follows the jobs: it says each task's announcement as it starts, and at the first
// task that fails it cancels the jobs left and reports the task with its log's end. A SIGINT or SIGTERM
// (SignalRelay) cancels the jobs. submit() only submits, and says how to follow the jobs.
class SlurmEngine : public TaskEngine {
  public:
    // sbatchOptions: the user's own words for sbatch (partition, time, account, ...).
    SlurmEngine(std::string program, std::ostream& said, std::vector<std::string> sbatchOptions);
    PlanRun run(const TaskPlan& plan) override;
    PlanRun submit(const TaskPlan& plan) override;

  private:
    struct Submitted;
    struct Following;
    bool submitJobs(const TaskPlan& plan, Submitted& submitted, PlanRun& outcome);
    void follow(const TaskPlan& plan, const Submitted& submitted, PlanRun& outcome);
    bool readStatusFiles(Following& following) const;
    bool askCluster(Following& following) const;
    bool lostATask(Following& following) const;
    void reportLostTask(const PlannedTask& task, const std::string& element,
                        const std::string& slurmOutput) const;

    std::string program_;
    std::ostream& said_;
    std::vector<std::string> sbatchOptions_;
    SlurmCommands commands_;
};

// One batch job of a plan, with the plan's tasks it runs.
struct PlanBatchJob {
    BatchJob job;
    std::string script;                    // where it is written
    std::vector<std::size_t> taskIndices;  // into the plan's tasks, in the job's order
};

// The batch jobs of a plan, their scripts in scriptDirectory; sbatchOptions go into each script's line
// for submitting it by hand.
std::vector<PlanBatchJob> planBatchJobs(const TaskPlan& plan, const std::string& scriptDirectory,
                                        const std::vector<std::string>& sbatchOptions);
