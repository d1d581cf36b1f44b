// scenecast-run --engine slurm on a real single-node cluster (tools/slurm-local.sh, started by the
// suite's slurm_cluster fixture): the same panorama as the local engine's, every task a Slurm job, and a
// failing task named with its log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "sample_writer.h"
#include "temp_directory.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using testsupport::runProgram;
using testsupport::TempDirectory;

const std::string kRunProgram = SCENECAST_RUN_PROGRAM;
// Where the fixture's cluster keeps its job completion records.
const std::string kJobRecords = SCENECAST_SLURM_DIR "/jobcomp.txt";
// No job of a test may run longer than this (minutes): a cluster that cannot run it ends it.
const std::string kTimeLimit = "--time=5";

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The job ids a run printed as it submitted ("job 12 (calibrate.sh, 1 task)", "array job 13 (...)").
std::vector<std::string> submittedJobs(const std::string& said) {
    std::vector<std::string> ids;
    const std::regex job("job ([0-9]+) \\(");
    for (std::sregex_iterator at(said.begin(), said.end(), job), end; at != end; ++at)
        ids.push_back((*at)[1]);
    return ids;
}

// The cluster's completion records of a job, one line per job or array element ("JobId=... JobState=...").
std::vector<std::string> recordsOf(const std::string& id) {
    std::vector<std::string> records;
    std::istringstream lines(contentOf(kJobRecords));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("JobId=" + id + " ") == 0 || line.find(" ArrayJobId=" + id + " ") != std::string::npos)
            records.push_back(line);
    }
    return records;
}

std::string field(const std::string& record, const std::string& name) {
    const std::size_t at = record.find(" " + name + "=");
    if (at == std::string::npos) return "";
    const std::size_t start = at + name.size() + 2;
    return record.substr(start, record.find(' ', start) - start);
}

// The ids of the jobs of ours that the cluster still runs or holds.
std::string activeJobs(const std::vector<std::string>& ids) {
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "" : ",") + id;
    return runProgram(".", {"/usr/bin/squeue", "--noheader", "--jobs=" + list, "--format=%i %T"}).out;
}

class SlurmEngineTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        recordings = std::make_unique<TempDirectory>();
        sample::SceneOptions options;
        options.frames = 30;
        options.cameras = 3;
        options.cameraWidth = 160;
        options.cameraHeight = 120;
        options.width = 320;
        options.height = 144;
        ASSERT_TRUE(sample::writeSample(options, recordings->file("cameras"), false));
        // The same job on this machine: the panorama to compare with, and the rig that lets the other
        // cases skip the calibration.
        const ProgramRun local = runProgram(recordings->path(), job(recordings->file("local"), {}));
        ASSERT_EQ(local.exitCode, 0) << local.out << local.err;
    }
    static void TearDownTestSuite() { recordings.reset(); }

    static std::vector<std::string> job(const std::string& out, const std::vector<std::string>& more) {
        std::vector<std::string> argv = {kRunProgram};
        for (int camera = 0; camera < 3; ++camera)
            argv.push_back(recordings->file("cameras/" + sample::cameraFileName(camera)));
        argv.insert(argv.end(), {"--out", out, "--segments", "2"});
        argv.insert(argv.end(), more.begin(), more.end());
        return argv;
    }

    static std::string localJob(const std::string& file) { return recordings->file("local/" + file); }

    static std::unique_ptr<TempDirectory> recordings;
};

std::unique_ptr<TempDirectory> SlurmEngineTest::recordings;

TEST_F(SlurmEngineTest, TheSegmentsRunAsSlurmJobsAndGiveTheLocalPanorama) {
    TempDirectory work;
    const ProgramRun slurm = runProgram(
        work.path(), job(work.file("slurm"), {"--engine", "slurm", "--slurm-options", kTimeLimit}));
    ASSERT_EQ(slurm.exitCode, 0) << slurm.out << slurm.err;

    const std::string panorama = contentOf(work.file("slurm/stitchedVideo.mpeg"));
    EXPECT_FALSE(panorama.empty());
    EXPECT_TRUE(panorama == contentOf(localJob("stitchedVideo.mpeg")))
        << "the panorama stitched through Slurm differs from the local one";
    EXPECT_TRUE(fs::exists(work.file("slurm/outputVideo.mp4")));

    // The calibration, the two segments (one array job) and the rest, each recorded as completed.
    const std::vector<std::string> jobs = submittedJobs(slurm.out);
    ASSERT_EQ(jobs.size(), 3u) << slurm.out;
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"scenecast-calibrate", 1}, {"scenecast-segments", 2}, {"scenecast-join", 1}};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::vector<std::string> records = recordsOf(jobs[i]);
        EXPECT_EQ(records.size(), expected[i].second) << "job " << jobs[i] << "\n" << contentOf(kJobRecords);
        for (const std::string& record : records) {
            EXPECT_EQ(field(record, "Name"), expected[i].first) << record;
            EXPECT_EQ(field(record, "JobState"), "COMPLETED") << record;
        }
    }
}

TEST_F(SlurmEngineTest, AFailingTaskFailsTheRunWithItsLogAndEndsTheJobsLeft) {
    TempDirectory work;
    // The converter refuses an option it does not know: the panning task, in the last job, fails.
    const ProgramRun run = runProgram(
        work.path(), job(work.file("out"), {"--engine", "slurm", "--slurm-options", kTimeLimit, "--rig",
                                            localJob("rig.json"), "--pan-options", "--no-such-option"}));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("the panning stage failed (task scenecast-pan)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("pan.log"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("  | "), std::string::npos) << "the log's end is not shown:\n" << run.err;
    EXPECT_FALSE(fs::exists(work.file("out/outputVideo.mp4")));
    EXPECT_EQ(activeJobs(submittedJobs(run.out)), "");
}

TEST_F(SlurmEngineTest, WithoutWaitingItPrintsTheJobsAndTheyFinishTheJob) {
    TempDirectory work;
    const ProgramRun run =
        runProgram(work.path(), job(work.file("out"), {"--engine", "slurm", "--slurm-options", kTimeLimit,
                                                       "--rig", localJob("rig.json"), "--no-wait"}));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // With the rig given, the segments and the rest are submitted at once.
    const std::vector<std::string> jobs = submittedJobs(run.out);
    ASSERT_EQ(jobs.size(), 2u) << run.out;
    EXPECT_NE(run.out.find("squeue --jobs=" + jobs[0] + "," + jobs[1]), std::string::npos) << run.out;

    // The jobs go on after scenecast-run has ended, into the work directory it named.
    const std::smatch named = [&] {
        std::smatch match;
        std::regex_search(run.out, match, std::regex("files into (\\S+), where they stay"));
        return match;
    }();
    ASSERT_FALSE(named.empty()) << run.out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (activeJobs(jobs) != "" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(activeJobs(jobs), "");
    EXPECT_TRUE(fs::exists(std::string(named[1]) + "/outputVideo.mp4")) << run.out;
}

TEST(SlurmEngineOptions, AreCheckedBeforeAnyJobIsSubmitted) {
    struct Case {
        std::vector<std::string> options;
        int exitStatus;
        std::string said;
    };
    const Case cases[] = {
        {{"--segments", "2", "--no-wait"}, 2, "--no-wait needs --engine slurm"},
        {{"--segments", "2", "--slurm-options", "-p x"}, 2, "--slurm-options needs --engine slurm"},
        {{"--segments", "2", "--engine", "slurm", "--slurm-options", "--comment='open"}, 2, "single quote"},
        // Options the plan's jobs depend on are the engine's own.
        {{"--segments", "2", "--engine", "slurm", "--slurm-options", "-p short --array=0-1"},
         2,
         "--array=0-1: "},
        {{"--segments", "2", "--engine", "slurm", "--slurm-options", "-d afterany:1"}, 2, "-d: "},
        {{"--segments", "2", "--engine", "slurm", "--slurm-options", "--wrap true"}, 2, "--wrap: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kRunProgram, "a.mp4", "b.mp4"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const ProgramRun run = runProgram(".", argv);
        EXPECT_EQ(run.exitCode, c.exitStatus) << c.said << "\n" << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

TEST_F(SlurmEngineTest, APartitionSlurmRefusesFailsTheRunWithWhatSbatchSaid) {
    TempDirectory work;
    const ProgramRun run = runProgram(
        work.path(),
        job(work.file("out"), {"--engine", "slurm", "--slurm-options", "--partition=no-such-partition"}));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("sbatch did not take"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("partition"), std::string::npos) << run.err;
}

}  // namespace
