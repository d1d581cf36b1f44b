/*
 * Runs generated batch scripts under bash and checks that words, paths and environment values come
 * through the shell unchanged. Small shell tasks print what they received into a log, and the
 * script leaves each task's exit status in a status file. The tests read those files back to tell
 * which tasks ran, with what arguments and how they ended. Both ways of running are covered, one
 * task per array index and a plain sequence, as are the jobs that batchJobFault refuses.
 */
#include "run/slurm_batch_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "program_run.h"
#include "temp_directory.h"

namespace {

using testsupport::ProgramRun;
using testsupport::runProgram;
using testsupport::TempDirectory;

// A file that can't be opened gives an empty string, the same as an empty file. The array test
// relies on this to see that a task left no status.
std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Names no shell takes as they are: blanks, quotes of both kinds, $, `, a glob, a line break.
const std::vector<std::string> kAwkwardWords = {"two words", "it's", "\"quoted\"", "$HOME", "`id`",
                                                "*",         "a\nb", "",           "-n"};

// A task that prints its arguments, one per line, then SAY's value, and ends with the given status.
ScriptedTask printingTask(const std::string& directory, const std::string& name, int status) {
    ScriptedTask task;
    task.name = name;
    // The word after the script becomes $0, so the awkward words start at $1 and "$@" covers them
    // all. printf repeats its format for each argument, which gives one bracketed entry per word,
    // and the empty word shows up as [].
    task.argv = {"/bin/sh", "-c",
                 "printf '[%s]\\n' \"$@\"; echo \"SAY=$SAY\"; exit " + std::to_string(status), "sh"};
    task.argv.insert(task.argv.end(), kAwkwardWords.begin(), kAwkwardWords.end());
    task.workingDirectory = directory;
    task.log = directory + "/" + name + ".log";
    task.statusFile = directory + "/" + name + ".status";
    // The quote and the $HOME must reach the task as plain characters; an expanded $HOME would
    // make the log differ from expectedLog.
    task.environment = {"SAY=it's $HOME"};
    return task;
}

std::string expectedLog() {
    std::string log;
    for (const std::string& word : kAwkwardWords) log += "[" + word + "]\n";
    return log + "SAY=it's $HOME\n";
}

// A directory whose own name needs quoting too.
std::string awkwardDirectory(const TempDirectory& temp) {
    const std::string directory = temp.file("work 'dir' $x");
    mkdir(directory.c_str(), 0755);
    return directory;
}

ProgramRun runScript(const std::string& directory, const BatchJob& job, const std::vector<std::string>& env) {
    const std::string script = directory + "/job.sh";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before bash opens it.
    std::ofstream(script) << batchScript(job);
    return runProgram(directory, {"/bin/bash", script}, env);
}

TEST(SlurmBatchScript, EachArrayIndexRunsItsTaskWithItsArgumentsExactly) {
    TempDirectory temp;
    const std::string directory = awkwardDirectory(temp);
    BatchJob job;
    job.name = "scenecast-segments";
    job.array = true;
    job.tasks = {printingTask(directory, "segment-0", 0), printingTask(directory, "segment-1", 4)};
    job.slurmOutput = directory + "/segments-%a.out";
    ASSERT_EQ(batchJobFault(job), "");

    const ProgramRun first = runScript(directory, job, {"SLURM_ARRAY_TASK_ID=0"});
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(contentOf(job.tasks[0].log), expectedLog());
    EXPECT_EQ(contentOf(job.tasks[0].statusFile), "0\n");
    // This has to come before the run with index 1, which writes the same status file.
    EXPECT_EQ(contentOf(job.tasks[1].statusFile), "") << "index 0 ran segment-1 as well";

    const ProgramRun second = runScript(directory, job, {"SLURM_ARRAY_TASK_ID=1"});
    EXPECT_NE(second.exitCode, 0);
    EXPECT_EQ(contentOf(job.tasks[1].statusFile), "4\n");

    // Two tasks take the indices 0 and 1, so 2 is the first one without a task.
    const ProgramRun outside = runScript(directory, job, {"SLURM_ARRAY_TASK_ID=2"});
    EXPECT_EQ(outside.exitCode, 2);
    EXPECT_NE(outside.err.find("no task for array index '2'"), std::string::npos) << outside.err;
}

TEST(SlurmBatchScript, APlainJobRunsItsTasksInOrderAndStopsAtTheFirstThatFails) {
    TempDirectory temp;
    const std::string directory = awkwardDirectory(temp);
    BatchJob job;
    job.name = "scenecast-join";
    // Status 3 equals the first task's alsoGoodStatus, so the job goes on; 5 is not accepted for
    // the second task, so the third must not start.
    job.tasks = {printingTask(directory, "join", 3), printingTask(directory, "track", 5),
                 printingTask(directory, "pan", 0)};
    job.tasks[0].alsoGoodStatus = 3;  // a result that may be short still lets the job go on
    job.slurmOutput = directory + "/join-%A.out";

    const ProgramRun run = runScript(directory, job, {"SLURM_ARRAY_TASK_ID"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(contentOf(job.tasks[0].statusFile), "3\n");
    EXPECT_EQ(contentOf(job.tasks[1].statusFile), "5\n");
    EXPECT_EQ(contentOf(job.tasks[1].log), expectedLog());
    // stat is used here because contentOf can't tell a missing log from an empty one.
    struct stat unused {};
    EXPECT_NE(stat(job.tasks[2].log.c_str(), &unused), 0) << "the task after the failed one ran";
}

BatchJob plainJob(const std::vector<ScriptedTask>& tasks, const std::string& output) {
    BatchJob job;
    job.name = "j";
    job.tasks = tasks;
    job.slurmOutput = output;
    return job;
}

TEST(SlurmBatchScript, RefusesWhatTheScriptCannotCarry) {
    struct Case {
        std::string what;
        BatchJob job;
    };
    // The faulty tasks are copies of this one with just the environment changed, so a refusal can
    // be put down to that single entry.
    ScriptedTask task = printingTask("/tmp", "join", 0);
    ScriptedTask badEnvironment = task;
    badEnvironment.environment = {"NOT A NAME=1"};
    ScriptedTask noValue = task;
    noValue.environment = {"SAY"};
    const Case cases[] = {
        {"no tasks", plainJob({}, "/tmp/j.out")},
        {"an environment entry without a name", plainJob({badEnvironment}, "/tmp/j.out")},
        {"an environment entry without a value", plainJob({noValue}, "/tmp/j.out")},
        {"a double quote in the output path", plainJob({task}, "/tmp/a\"b/j.out")},
        {"a line break in the output path", plainJob({task}, "/tmp/a\nb/j.out")},
    };
    for (const Case& c : cases) EXPECT_NE(batchJobFault(c.job), "") << c.what;
}

}  // namespace
