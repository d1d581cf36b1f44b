#pragma once

#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "console/console_options.h"
#include "output_lock.h"
#include "run_manifest.h"
#include "segment_plan.h"
#include "sound_choice.h"
#include "task_plan.h"

// What a user chooses for a whole job.
struct JobOptions {
    std::vector<std::string> cameras;  // left to right, as given (relative to the working directory)
    std::string outputDirectory = "scenecast-out";
    std::string stitchingSettings;  // empty: ./stitching.ini when there is one, else the defaults
    std::string trackingSettings;   // empty: ./tracking.ini when there is one, else the defaults
    std::string detector;           // scenecast-track's --detector; empty: its own default (background)
    std::vector<std::string> trackingArguments;  // handed to scenecast-track as they are
    std::string panOptions;                      // the converter's options (SCENECAST_PAN_OPTIONS)
    // The panned video's size (16:9, what people share), and whether a panorama lower or narrower than it
    // is scaled up to it rather than panned at the largest size of its aspect that it holds.
    cv::Size outputSize{1280, 720};
    bool upscale = false;
    // The first stage to run: empty (or "stitch") for all, "track" or "pan" to build on the outputs of
    // an earlier job in the output directory.
    std::string fromStage;
    // Cameras given out of order are stitched in the order of their views (scenecast-stitch --reorder).
    bool reorder = false;
    // The command line as given, without the program, for a ready command in another camera order.
    std::vector<std::string> arguments;
    std::string startOffsets;  // scenecast-stitch's --offsets ("0,7,13"); empty: as its settings say
    int audioFrom = 0;         // the camera whose sound the MP4 files get; 0 for the first that has any
    bool panoramaMp4 = false;  // also write the panorama as an MP4 with sound
    // Stitched in this many segments (0: in one run), composed with the rig file `rig` (empty: one is
    // calibrated on the cameras' first second first), each a task of the plan that `engine` runs.
    int segments = 0;
    std::string rig;
    std::string engine = "local";
    std::string slurmOptions;  // the Slurm engine's words for sbatch, as one string ("-p short -t 1:00:00")
    // The Slurm engine submits the segments and the stages after them and ends without waiting for them
    // (it waits for a calibration, which the segments need): their files stay in the work directory.
    bool noWait = false;
    console::ConsoleOptions console;
};

// The whole job: stitch the cameras, track the movement in the panorama, pan a window over it, each by
// its companion program (found beside this one), then draw the pictures and report what the files hold.
// The stages run in a work directory of the job's own; the output directory's earlier outputs are
// replaced only once every stage has ended well, so a failed or stopped job never costs an earlier result.
class WholeJob {
  public:
    WholeJob(JobOptions options, std::filesystem::path programDirectory);

    // Runs every stage; prints one line as each starts and the summary at the end on standard output,
    // and what went wrong, naming the stage, on standard error. Construct a SignalRelay first: a SIGINT or
    // SIGTERM is passed on to the running stage and ends the job with 130 or 143 once it has stopped.
    // Returns the exit status (run_result.h): finished, failed, or incomplete when every stage ended well
    // but the stitcher said the panorama may be short or wrong.
    int run();

  private:
    struct SettingsFile {
        std::string name;              // in the output directory
        std::filesystem::path source;  // the file it was read from, when there was one
        std::string used;              // for the stage line: a path, or "the defaults"
        std::string text;
        bool present = false;
    };
    // submitted: the rest of the job was handed to a batch scheduler, which finishes it on its own.
    enum class Outcome { done, failed, stopped, submitted };

    bool prepare();
    bool takeCameras();
    bool takeSettings(const std::string& given, const char* name, const std::string& what,
                      SettingsFile& settings);
    bool openOutputDirectory();
    bool takeEarlierRun();
    bool carryEarlierFiles();
    void cropBordersUnlessSet(SettingsFile& settings) const;
    bool placeSettings(const SettingsFile& settings) const;

    PlannedTask stageTask(const std::string& stage, const std::string& program,
                          const std::vector<std::string>& arguments, const char* log,
                          const std::string& announcement) const;
    PlannedTask stitchTask() const;
    PlannedTask trackTask() const;
    PlannedTask panTask(cv::Size panorama);
    std::vector<PlannedTask> shareTasks(int offset) const;
    bool panoramaWritten() const;
    bool panWritten(long panoramaFrames);
    void noteShortStitch(const TaskEnd& end);

    Outcome stitchInSegments();
    bool calibrateRig(TaskEngine& engine, const SegmentedStitch& job);
    bool placeSegmentSettings(const SegmentedStitch& job) const;
    bool segmentsWhole(const std::vector<FrameRange>& bounds, long& frames) const;
    void recordPlanFiles();
    Outcome stitch();
    Outcome track();
    Outcome pan();
    Outcome share();
    Outcome drawPictures();
    Outcome runStage(const PlannedTask& stage);
    void recordNewFiles(const std::string& stage);
    bool publish();

    int failed(const std::string& message);
    int stopped();
    std::string whatIsKept() const;
    std::vector<std::string> commonFlags() const;
    bool runsStage(const std::string& stage) const;
    std::filesystem::path output(const std::string& name) const { return directory_ / name; }
    std::filesystem::path work(const std::string& name) const { return workDirectory_ / name; }
    bool failBefore(const std::string& message) const;

    JobOptions options_;
    std::filesystem::path programDirectory_;
    std::filesystem::path directory_;
    std::unique_ptr<OutputLock> lock_;
    std::filesystem::path workDirectory_;
    std::vector<std::filesystem::path> cameras_;
    SettingsFile stitchingSettings_;
    SettingsFile trackingSettings_;
    std::optional<outputs::RunManifest> earlierRun_;  // what the output directory holds, when it holds a job
    outputs::RunManifest thisRun_;
    std::string currentStage_;                  // for the line of a stopped job
    std::vector<std::string> stageErrorLines_;  // the last lines the last stage wrote on standard error
    long panoramaFrames_ = 0;
    std::vector<std::string> stitchLogs_;  // for a job stitched in segments, its stitching tasks' logs
    SoundChoice sound_;
};
