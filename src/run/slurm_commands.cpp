#include "slurm_commands.h"

#include <sstream>

#include "command_output.h"

namespace {

// How long one command may take: a busy controller answers within seconds, one that does not answer in
// this time is counted as not answering.
const double kCommandSeconds = 30;

// The states squeue and sacct give for a job that may still run.
const char* const kActiveStates[] = {
    "PENDING",   "RUNNING",   "CONFIGURING",  "COMPLETING",  "SUSPENDED",     "REQUEUED", "RESIZING",
    "SIGNALING", "STAGE_OUT", "REQUEUE_HOLD", "REQUEUE_FED", "RESV_DEL_HOLD", "STOPPED"};

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, '|')) parts.push_back(part);
    return parts;
}

}  // namespace

bool slurmStateActive(const std::string& state) {
    // sacct writes "CANCELLED by 0"; only the first word is the state.
    const std::string word = state.substr(0, state.find(' '));
    for (const char* active : kActiveStates)
        if (word == active) return true;
    return false;
}

std::vector<SlurmJobState> parseSlurmStates(const std::string& output) {
    std::vector<SlurmJobState> states;
    std::stringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> parts = fields(line);
        if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) continue;
        states.push_back({parts[0], parts[1], parts.size() > 2 ? parts[2] : ""});
    }
    return states;
}

std::string sbatchOptionsFault(const std::vector<std::string>& words) {
    struct Reserved {
        const char* longForm;
        char shortForm;  // 0: none
    };
    const Reserved reserved[] = {{"--array", 'a'},
                                 {"--dependency", 'd'},
                                 {"--kill-on-invalid-dep", 0},
                                 {"--wrap", 0},
                                 {"--parsable", 0}};
    for (const std::string& word : words) {
        for (const Reserved& option : reserved) {
            const std::string longForm = option.longForm;
            const bool isLong = word.compare(0, longForm.size(), longForm) == 0 &&
                                (word.size() == longForm.size() || word[longForm.size()] == '=');
            const bool isShort =
                option.shortForm != 0 && word.size() >= 2 && word[0] == '-' && word[1] == option.shortForm;
            if (isLong || isShort)
                return word + ": scenecast-run sets " + longForm + " itself for the jobs of the plan";
        }
    }
    return "";
}

SlurmCommands::SlurmCommands(std::vector<std::string> sbatchOptions)
    : sbatchOptions_(std::move(sbatchOptions)) {}

std::vector<std::string> SlurmCommands::submitCommand(const std::string& script,
                                                      const std::string& afterJob) const {
    std::vector<std::string> command = {"sbatch", "--parsable"};
    command.insert(command.end(), sbatchOptions_.begin(), sbatchOptions_.end());
    // A job after one that failed would otherwise wait for ever; the cluster ends it instead, which
    // matters most when no scenecast-run follows the jobs to cancel it (--no-wait).
    if (!afterJob.empty())
        command.insert(command.end(), {"--dependency=afterok:" + afterJob, "--kill-on-invalid-dep=yes"});
    command.push_back(script);
    return command;
}

std::string SlurmCommands::submit(const std::string& script, const std::string& afterJob,
                                  std::string& error) const {
    const CommandOutput sbatch = runForOutput(submitCommand(script, afterJob), kCommandSeconds);
    // --parsable prints "id" or "id;cluster".
    const std::string id = sbatch.out.substr(0, sbatch.out.find_first_of(";\n"));
    if (!sbatch.succeeded() || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
        error = sbatch.firstComplaint();
        if (error.empty()) error = "sbatch gave no job id";
        return "";
    }
    return id;
}

std::optional<std::vector<SlurmJobState>> SlurmCommands::states(const std::string& jobId,
                                                                std::string& error) const {
    const CommandOutput squeue = runForOutput(
        {"squeue", "--noheader", "--array", "--states=all", "--jobs=" + jobId, "--format=%i|%T|%r"},
        kCommandSeconds);
    if (squeue.succeeded()) return parseSlurmStates(squeue.out);
    // squeue refuses a job the controller has forgotten; the accounting may still know how it ended.
    if (squeue.err.find("Invalid job id") == std::string::npos) {
        error = squeue.firstComplaint();
        return std::nullopt;
    }
    const CommandOutput sacct = runForOutput(
        {"sacct", "--noheader", "--parsable2", "--allocations", "--jobs=" + jobId, "--format=JobID,State"},
        kCommandSeconds);
    if (!sacct.succeeded()) return std::vector<SlurmJobState>{};
    return parseSlurmStates(sacct.out);
}

void SlurmCommands::cancel(const std::vector<std::string>& jobIds) const {
    if (jobIds.empty()) return;
    std::vector<std::string> command = {"scancel"};
    command.insert(command.end(), jobIds.begin(), jobIds.end());
    runForOutput(command, kCommandSeconds);
}
