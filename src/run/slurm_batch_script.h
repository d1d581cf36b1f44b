#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The batch scripts the Slurm engine submits. Each is a plain bash script that a person can read and
// submit again by hand: every argument, path and value in it is quoted for the shell, so file names reach
// the programs exactly as given whatever characters they hold.

// One program a batch script runs.
struct ScriptedTask {
    std::string name;                      // "segment-2"; said in the job's own output
    std::vector<std::string> argv;         // argv[0] is the program's absolute path
    std::string workingDirectory;          // absolute
    std::string log;                       // its standard output and error go here (replaced)
    std::vector<std::string> environment;  // "NAME=value" set for it alone
    // "running on HOST" while it runs, then its exit status alone on one line: how the engine learns that
    // a task started and how it ended, whatever the cluster keeps of its jobs. Without a status when the
    // job was ended before the task was.
    std::string statusFile;
    int alsoGoodStatus = 0;  // an exit status besides 0 that still counts as a result (0: none)
};

// One Slurm job. An array job runs tasks[i] as its array task i, side by side; a plain job runs its tasks
// one after another and stops at the first that does not end well. The job ends well (exit status 0)
// when its tasks did.
struct BatchJob {
    std::string name;         // Slurm's job name
    std::string description;  // the script's first comment line
    bool array = false;
    std::vector<ScriptedTask> tasks;
    std::string slurmOutput;  // the job's own output (Slurm's --output pattern: %A job, %a array index)
    // The memory one of its tasks may take, which the cluster reserves for it (--mem); 0: not said.
    std::size_t memoryMegabytes = 0;
    std::string submitLine;  // how to submit it by hand, for the script's header
};

// Why a value cannot be written into an #SBATCH line (sbatch reads those lines by its own rules, in which
// a double quote, a backslash or a line break cannot be kept); "" when it can.
std::string sbatchLineFault(const std::string& value);

// Why a job cannot be written as a script (no tasks, an environment entry that is not NAME=value with a
// shell variable's name, an output path sbatchLineFault refuses); "" when it can.
std::string batchJobFault(const BatchJob& job);

// The whole script; the job must have no fault.
std::string batchScript(const BatchJob& job);
