/*
 * Turns a BatchJob into the text of a bash script. batchJobFault has to pass first, because
 * batchScript checks nothing itself. The script is a header of #SBATCH lines, then the run_task
 * shell function, then one call of it per task: branches of a case for an array job, a plain
 * sequence otherwise. Words that bash reads go through shellQuoted, while the #SBATCH values stand
 * in bare double quotes, hence the characters sbatchLineFault refuses.
 */
#include "slurm_batch_script.h"

#include <cctype>
#include <sstream>

#include "common/shell_words.h"

namespace {

// Runs one task and keeps its exit status; also_good is a second status that counts as a result.
const char* const kRunTaskFunction =
    R"script(# Runs one task: its output and messages into its log; its status file says that it runs, then holds its
# exit status (written whole, or not at all). Ends well when the status is 0 or also_good.
run_task() {
    local name="$1" directory="$2" log="$3" status_file="$4" also_good="$5"
    shift 5
    if [ ! -w "$directory" ]; then
        echo "scenecast: task $name cannot write into $directory on $(hostname): the job's files must be" \
            "on storage that every node sees" >&2
        return 1
    fi
    echo "scenecast: task $name starts on $(hostname) at $(date -u '+%F %T') UTC"
    echo "running on $(hostname)" >"$status_file"
    (cd "$directory" && exec "$@") </dev/null >"$log" 2>&1
    local status=$?
    echo "$status" >"$status_file.partial" && mv -f "$status_file.partial" "$status_file"
    echo "scenecast: task $name ended with exit status $status (its messages are in $log)"
    [ "$status" -eq 0 ] || [ "$status" -eq "$also_good" ]
}
)script";

// The name is written unquoted in front of run_task, so bash must see an assignment there: A_1
// passes, 1A and A-B do not.
bool isVariableName(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// '%' starts one of Slurm's file name patterns; a literal one is written twice.
std::string slurmFileName(const std::string& path) {
    std::string literal;
    for (char c : path) literal += c == '%' ? std::string("%%") : std::string(1, c);
    return literal;
}

// The slurmOutput pattern is ours and already uses its own patterns; only the part before the last
// slash (the directory the caller gave) is taken literally.
std::string outputLine(const std::string& pattern) {
    // With "/data/50%/job-%j.out" the directory becomes "/data/50%%/" and "job-%j.out" stays as it
    // is. A pattern without a slash is kept whole.
    const std::size_t slash = pattern.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    return "#SBATCH --output=\"" + slurmFileName(directory) + pattern.substr(directory.size()) + "\"\n";
}

// One call of run_task, its environment in front, continued over lines at each argument list.
std::string runTaskCall(const ScriptedTask& task, const std::string& indent) {
    std::ostringstream call;
    call << indent;
    for (const std::string& entry : task.environment) {
        // Cut at the first '=', so A=b=c sets A to b=c. An entry without one would be written as
        // both name and value, since npos + 1 wraps to 0.
        const std::size_t equals = entry.find('=');
        call << entry.substr(0, equals) << "=" << shellQuoted(entry.substr(equals + 1)) << " ";
    }
    // The order must match run_task's five positional parameters; its shift 5 then leaves exactly
    // argv.
    call << "run_task " << shellQuoted(task.name) << " " << shellQuoted(task.workingDirectory) << " \\\n"
         << indent << "    " << shellQuoted(task.log) << " \\\n"
         << indent << "    " << shellQuoted(task.statusFile) << " " << task.alsoGoodStatus << " \\\n"
         << indent << "    ";
    for (std::size_t i = 0; i < task.argv.size(); ++i)
        call << (i > 0 ? " " : "") << shellQuoted(task.argv[i]);
    return call.str();
}

// The case is the script's last command, so the status of the chosen run_task becomes that of the
// array task.
std::string arrayBody(const BatchJob& job) {
    std::ostringstream body;
    body << "case \"${SLURM_ARRAY_TASK_ID:-}\" in\n";
    for (std::size_t i = 0; i < job.tasks.size(); ++i)
        body << i << ")\n" << runTaskCall(job.tasks[i], "    ") << "\n    ;;\n";
    // Reached when the script is started without sbatch: the index is then unset, and the :-
    // default keeps set -u from ending the script before this message.
    body << "*)\n"
         << "    echo \"scenecast: no task for array index '${SLURM_ARRAY_TASK_ID:-}' (this job has 0-"
         << job.tasks.size() - 1 << "; submit it with sbatch)\" >&2\n"
         << "    exit 2\n"
         << "    ;;\n"
         << "esac\n";
    return body.str();
}

std::string sequenceBody(const BatchJob& job) {
    std::ostringstream body;
    // run_task already accepts alsoGoodStatus, so such a task does not stop the sequence.
    for (const ScriptedTask& task : job.tasks) body << runTaskCall(task, "") << " || exit 1\n";
    return body.str();
}

}  // namespace

std::string sbatchLineFault(const std::string& value) {
    for (char c : value) {
        if (c == '"' || c == '\\' || c == '\n' || c == '\r')
            return "it holds a double quote, a backslash or a line break, which an #SBATCH line cannot keep";
    }
    return "";
}

std::string batchJobFault(const BatchJob& job) {
    if (job.tasks.empty()) return "the job " + job.name + " has no tasks";
    for (const ScriptedTask& task : job.tasks) {
        if (task.argv.empty()) return "the task " + task.name + " has no program";
        for (const std::string& entry : task.environment) {
            // An entry with no '=' yields its whole text as the name, so PATH alone passes the
            // first test and needs the second.
            if (!isVariableName(entry.substr(0, entry.find('='))) || entry.find('=') == std::string::npos)
                return "the task " + task.name + " has an environment entry that is not NAME=value: " + entry;
        }
    }
    for (const std::string& value : {job.name, job.slurmOutput}) {
        const std::string fault = sbatchLineFault(value);
        if (!fault.empty()) return value + ": " + fault;
    }
    return "";
}

std::string batchScript(const BatchJob& job) {
    std::ostringstream script;
    script << "#!/bin/bash\n"
           << "# " << job.description << "\n"
           << "# Written by scenecast-run. Submit it by hand with: " << job.submitLine << "\n"
           << "#SBATCH --job-name=\"" << job.name << "\"\n";
    // The range is inclusive and matches the case labels: three tasks give 0-2.
    if (job.array) script << "#SBATCH --array=0-" << job.tasks.size() - 1 << "\n";
    if (job.memoryMegabytes > 0) script << "#SBATCH --mem=" << job.memoryMegabytes << "M\n";
    // sbatch stops reading #SBATCH lines at the first command, so set -u must follow the last of
    // them.
    script << outputLine(job.slurmOutput) << "set -u\n\n"
           << kRunTaskFunction << "\n"
           << (job.array ? arrayBody(job) : sequenceBody(job));
    return script.str();
}
