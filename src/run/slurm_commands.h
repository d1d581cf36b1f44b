#pragma once

#include <optional>
#include <string>
#include <vector>

// The few Slurm commands the Slurm engine needs, run without a shell and each within a time limit: a
// cluster that does not answer is reported, never waited for without end. They find the cluster as a
// user's own commands do (SLURM_CONF, else /etc/slurm/slurm.conf).

// One job, or one element of an array job ("13_2"), as the controller sees it.
struct SlurmJobState {
    std::string id;
    std::string state;   // PENDING, RUNNING, COMPLETED, FAILED, CANCELLED, TIMEOUT, ...
    std::string reason;  // why it waits, or "None"
};

// Whether a job in this state may still run or is running; false once it has ended, however it ended.
bool slurmStateActive(const std::string& state);

// squeue's lines "%i|%T|%r" read into states; lines that are not in that form are left out.
std::vector<SlurmJobState> parseSlurmStates(const std::string& squeueOutput);

// Why the user's sbatch words cannot be given to every job: an option that the engine sets itself and that
// would break the plan's jobs (--array, --dependency, --kill-on-invalid-dep, --wrap, --parsable, and
// their short forms); "" when they can.
std::string sbatchOptionsFault(const std::vector<std::string>& words);

class SlurmCommands {
  public:
    // sbatchOptions: words added to every sbatch command (the user's partition, time, account, ...).
    explicit SlurmCommands(std::vector<std::string> sbatchOptions);

    // The sbatch command line for a script, after the job afterJob when that is given.
    std::vector<std::string> submitCommand(const std::string& script, const std::string& afterJob) const;
    // Submits the script and gives the job's id; empty, with what sbatch said in error, when it was not.
    std::string submit(const std::string& script, const std::string& afterJob, std::string& error) const;

    // The states of a job's elements while the controller still knows the job (squeue, including ended
    // jobs), else what the accounting says of it (sacct); an empty list when neither knows it, nothing
    // when the controller did not answer (error says why).
    std::optional<std::vector<SlurmJobState>> states(const std::string& jobId, std::string& error) const;

    // Cancels the jobs (with every element of an array job); what scancel says is ignored, since a job
    // that has just ended cannot be cancelled any more.
    void cancel(const std::vector<std::string>& jobIds) const;

  private:
    std::vector<std::string> sbatchOptions_;
};
