/*
 * Runs a video job as a chain of stages (stitching, tracking, panning, sharing, pictures) in a
 * work directory and publishes the files once all have ended well. run() first has prepare() check
 * the inputs, lock the output directory and, for a later start, carry over an earlier job's files;
 * then each stage launches its program, checks what it wrote and records its new files. With
 * segments, stitchInSegments() hands the first four stages to an engine as one plan of tasks, and
 * the pictures follow as usual. thisRun_ gathers the record that publish() writes as the manifest,
 * and earlierRun_ holds the one read from the output directory. The stages rely on the work
 * directory and settings that prepare() sets up, so it must succeed first.
 */
#include "whole_job.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

#include "camera_order_advice.h"
#include "cli/frame_size.h"
#include "common/run_result.h"
#include "console/console_options.h"
#include "console/shown_path.h"
#include "engine_choice.h"
#include "job_summary.h"
#include "lens_file_paths.h"
#include "output_files.h"
#include "output_lock.h"
#include "pan_size.h"
#include "pictures/job_pictures.h"
#include "signal_relay.h"
#include "stage_program.h"
#include "stitching/run/memory_budget.h"
#include "stitching/run/rig_file.h"
#include "video_facts.h"
#include "work_directory.h"

namespace fs = std::filesystem;

namespace {

const char* const kProgram = "scenecast-run";
const char* const kPanOptionsVariable = "SCENECAST_PAN_OPTIONS";
const char* const kCropBordersKey = "CropBorders";
// Lines of a failed stage's log shown with the failure; the whole log stays in the work directory.
const std::size_t kLogLinesShown = 6;
// The stitcher's status for a panorama that was written but may be short or wrong.
const int kStitchShortened = exitStatusOf(RunResult::incomplete);

std::string inQuotes(const fs::path& path) { return "\"" + path.string() + "\""; }
std::string shown(const fs::path& path) { return console::shownPath(path.string()); }

// Whether a "Key = value" settings text sets key on a line of its own (comment lines start with '#').
bool setsKey(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        // The key ends at a blank, a tab or '=', and the comparison covers that whole word:
        // \"CropBorders=0\" compares 11 characters and matches, while a longer key that begins the
        // same way does not. The value plays no part, so a key set to 0 counts as set.
        const std::size_t end = line.find_first_of(" \t=", start);
        if (line.compare(start, end == std::string::npos ? std::string::npos : end - start, key) == 0)
            return true;
    }
    return false;
}

std::string newRunId() {
    std::random_device seed;
    std::ostringstream id;
    // std::hex stays in force for the whole stream, so the clock count, the process number and the
    // random number are all written in hexadecimal.
    id << std::hex << std::chrono::system_clock::now().time_since_epoch().count() << "-" << getpid() << "-"
       << seed();
    return id.str();
}

// The stages in the order they run; --from names one of the first three.
const std::vector<std::string>& stageOrder() {
    static const std::vector<std::string> order = {outputs::kStitchStage, outputs::kTrackStage,
                                                   outputs::kPanStage, outputs::kShareStage,
                                                   outputs::kPicturesStage};
    return order;
}

// A name that is not in the list gives 5, one past the last stage, so runsStage() counts it as a
// stage that runs again and its files are not carried over.
std::size_t stageIndex(const std::string& stage) {
    const auto& order = stageOrder();
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), stage) - order.begin());
}

// What a stage needs from the one before it, by file name.
const std::vector<std::string>& neededBy(const std::string& stage) {
    static const std::vector<std::string> none;
    static const std::vector<std::string> track = {outputs::kStitchedVideo};
    static const std::vector<std::string> pan = {outputs::kStitchedVideo, outputs::kTrackerFile};
    if (stage == outputs::kTrackStage) return track;
    if (stage == outputs::kPanStage) return pan;
    return none;
}

// Where the job's own lines go, the stage lines and the summary: standard output, or nowhere when quiet.
std::ostream& said() {
    // A stream without a buffer fails on every insertion and drops the text, so callers can write
    // to it as they would to standard output.
    static std::ostream nowhere(nullptr);
    return console::consoleOptions().quiet ? nowhere : std::cout;
}

const char* signalNameOf(int number) { return number == SIGTERM ? "SIGTERM" : "SIGINT"; }

}  // namespace

WholeJob::WholeJob(JobOptions options, fs::path programDirectory)
    : options_(std::move(options)), programDirectory_(std::move(programDirectory)) {
    // An empty stage means a whole job; naming the first stage here lets every later comparison
    // work without a special case for it.
    if (options_.fromStage.empty()) options_.fromStage = outputs::kStitchStage;
}

// Returns false in every case so that a check can report and give up in one statement. It writes
// to standard error, which quiet mode does not silence.
bool WholeJob::failBefore(const std::string& message) const {
    std::cerr << kProgram << ": " << message << std::endl;
    return false;
}

// Compares places in the running order: starting from tracking (1), stitching (0) does not run,
// while tracking, panning (2) and the rest do.
bool WholeJob::runsStage(const std::string& stage) const {
    return stageIndex(stage) >= stageIndex(options_.fromStage);
}

// A settings file for the work directory: the one given, else the working directory's own when it has
// one, read whole at the start.
bool WholeJob::takeSettings(const std::string& given, const char* name, const std::string& what,
                            SettingsFile& settings) {
    settings.name = name;
    // A given path wins over a file of the standard name in the working directory. With neither,
    // the path stays empty, present stays false and the stage program runs on its defaults.
    const fs::path source = given.empty() && fs::is_regular_file(name) ? fs::path(name) : fs::path(given);
    if (source.empty()) {
        settings.used = "the defaults";
        return true;
    }
    // A directory opens as a stream that reads nothing, which would pass for an empty file.
    if (fs::is_directory(source))
        return failBefore("the " + what + " file " + inQuotes(source) + " cannot be read: it is a directory");
    std::ifstream in(source, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The input stream is tested and not the text stream, because inserting an empty buffer sets
    // the text stream's fail bit. An empty settings file is thus accepted as present, with empty
    // text.
    if (!in.is_open() || in.bad()) {
        return failBefore("the " + what + " file " + inQuotes(source) +
                          " cannot be read: " + (fs::exists(source) ? std::strerror(errno) : "no such file"));
    }
    settings.text = text.str();
    settings.present = true;
    settings.source = fs::absolute(source);
    // The stitcher runs in the work directory, where a path relative to the settings file would
    // lead elsewhere, so the file's own directory is handed over as the base.
    if (settings.name == outputs::kStitchingSettings)
        settings.text = withAbsoluteLensFiles(settings.text, settings.source.parent_path());
    settings.used = shown(settings.source);
    return true;
}

// A whole job's panned window should never show the panorama's black borders, so the stitcher crops them
// unless the user's settings say otherwise.
// A file that already is the output directory's own is the user's and stays as it is.
void WholeJob::cropBordersUnlessSet(SettingsFile& settings) const {
    std::error_code error;
    // The error code keeps a missing output file from throwing: the comparison then yields false
    // and the key is added as for any other settings file.
    if (settings.present && fs::equivalent(settings.source, output(settings.name), error)) return;
    if (setsKey(settings.text, kCropBordersKey)) return;
    // Without this line break the new key would be glued to an unfinished last line, and both
    // settings would be spoilt.
    if (!settings.text.empty() && settings.text.back() != '\n') settings.text += '\n';
    settings.text += std::string(kCropBordersKey) + " = 1\n";
    // Even a job without a settings file now has one, holding just this key; placeSettings() would
    // otherwise write nothing and the cropping would be lost. The announcement then reads \"the
    // defaults, with borders cropped\".
    settings.present = true;
    settings.used += ", with borders cropped";
}

bool WholeJob::placeSettings(const SettingsFile& settings) const {
    std::error_code ignored;
    // Removing the old name first makes the write below create a new file, so another hard link to
    // the old one keeps its content. It also leaves no settings file behind when none is to be
    // used.
    fs::remove(work(settings.name), ignored);
    if (!settings.present) return true;
    std::ofstream out(work(settings.name), std::ios::binary | std::ios::trunc);
    out << settings.text;
    // Closing flushes the buffer, so a full disk shows up in the stream's state before it is
    // tested.
    out.close();
    if (out) return true;
    return failBefore("cannot write " + inQuotes(work(settings.name)) + ": " + std::strerror(errno));
}

bool WholeJob::takeCameras() {
    std::error_code error;
    for (const std::string& camera : options_.cameras) {
        // Stage programs run with the work directory as their current directory, so a relative
        // camera path has to be made absolute here.
        const fs::path path = fs::absolute(camera, error);
        if (error || !fs::is_regular_file(path, error) || access(path.c_str(), R_OK) != 0) {
            const std::string reason = fs::exists(path) ? "not a readable file" : "no such file";
            return failBefore("the camera video " + inQuotes(camera) + " cannot be read: " + reason);
        }
        cameras_.push_back(path);
        // Path and size together identify a camera: takeEarlierRun() compares both with the
        // earlier job's record.
        thisRun_.cameras.push_back({path.string(), static_cast<long long>(fs::file_size(path, error))});
    }
    return true;
}

// Makes the output directory when it is missing and takes it for this job alone.
bool WholeJob::openOutputDirectory() {
    std::error_code error;
    directory_ = fs::absolute(options_.outputDirectory, error).lexically_normal();
    // A trailing slash survives normalising as an empty last part: \"videos/out/\" becomes
    // \"videos/out\" here, so that the directory has a name of its own.
    if (!error && !directory_.has_filename()) directory_ = directory_.parent_path();
    // Tested before the directory is created, so that a mistyped path for --from is reported and
    // not left behind as a new empty directory.
    if (!error && options_.fromStage != outputs::kStitchStage && !fs::is_directory(directory_)) {
        return failBefore("--from " + options_.fromStage + " builds on an earlier job's outputs in " +
                          shown(directory_) + ", but there is no such directory");
    }
    if (!error) fs::create_directories(directory_, error);
    if (error || !fs::is_directory(directory_)) {
        return failBefore("cannot make the output directory " + inQuotes(options_.outputDirectory) + ": " +
                          (error ? error.message() : "not a directory"));
    }
    return true;
}

// For --from: the earlier job's record, the files the first stage to run needs, unchanged since, and the
// cameras they were made from.
bool WholeJob::takeEarlierRun() {
    const std::string from = "--from " + options_.fromStage;
    if (!earlierRun_) {
        return failBefore(from + " builds on an earlier job's outputs in " + shown(directory_) +
                          ", but it holds none (no " + outputs::kManifestFile + "); run the whole job first");
    }
    // First the files the starting stage reads: each must be in the earlier record and unchanged
    // since. An empty reason means the file passed.
    for (const std::string& needed : neededBy(options_.fromStage)) {
        const auto record = std::find_if(earlierRun_->files.begin(), earlierRun_->files.end(),
                                         [&](const outputs::FileRecord& r) { return r.name == needed; });
        const std::string reason = record == earlierRun_->files.end()
                                       ? std::string("is not among that job's outputs")
                                       : outputs::changedSince(*record, directory_);
        if (!reason.empty()) {
            return failBefore(from + " needs the earlier job's " + shown(output(needed)) + ", which " +
                              reason + "; run the whole job again");
        }
    }
    // Then everything else that will be carried over, such as logs and settings, since this job's
    // record will vouch for those files too. Files of stages that run again are skipped, because
    // they will be made anew.
    for (const outputs::FileRecord& record : earlierRun_->files) {
        if (runsStage(record.stage)) continue;
        const std::string reason = outputs::changedSince(record, directory_);
        if (!reason.empty()) {
            return failBefore(from + " builds on the earlier job's files, but " + shown(output(record.name)) +
                              " " + reason + "; run the whole job again");
        }
    }
    // Without cameras on the command line the recorded ones are taken over, both for the new
    // manifest and for the sharing stage, which needs them for the sound.
    if (cameras_.empty()) {
        thisRun_.cameras = earlierRun_->cameras;
        for (const outputs::CameraRecord& camera : earlierRun_->cameras) cameras_.push_back(camera.path);
        return true;
    }
    // The comparison goes by position, so the same cameras in another order count as different:
    // the panorama was composed in the recorded order and the sound is chosen by camera number.
    bool same = thisRun_.cameras.size() == earlierRun_->cameras.size();
    for (std::size_t i = 0; same && i < thisRun_.cameras.size(); ++i) {
        same = thisRun_.cameras[i].path == earlierRun_->cameras[i].path &&
               thisRun_.cameras[i].size == earlierRun_->cameras[i].size;
    }
    if (same) return true;
    std::string earlier;
    for (const outputs::CameraRecord& camera : earlierRun_->cameras)
        earlier += (earlier.empty() ? "" : ", ") + shown(camera.path);
    return failBefore("the outputs in " + shown(directory_) +
                      " were made from other cameras than those given (" + earlier + "); leave the cameras " +
                      "out with " + from + ", or run the whole job");
}

// The earlier job's files of the stages that do not run again, into the work directory: linked where the
// file system allows, so that a large panorama costs nothing, copied elsewhere. The stages write aside and
// rename, so a linked file is never changed through its other name.
bool WholeJob::carryEarlierFiles() {
    for (const outputs::FileRecord& record : earlierRun_->files) {
        if (runsStage(record.stage)) continue;
        std::error_code error;
        fs::create_hard_link(output(record.name), work(record.name), error);
        if (error) {
            // A failed link is no failure yet. The error is cleared so that the test below sees
            // the outcome of the copy alone.
            error.clear();
            fs::copy_file(output(record.name), work(record.name), fs::copy_options::overwrite_existing,
                          error);
        }
        if (error) {
            return failBefore("cannot take " + shown(output(record.name)) + " into " + shown(workDirectory_) +
                              ": " + error.message());
        }
        // The record keeps its original stage. Since the name is now known, recordNewFiles() will
        // not credit the file to the first stage that runs.
        thisRun_.files.push_back(record);
    }
    // A shortened panorama stays shortened: a job started from a later stage on top of it still
    // ends with the incomplete status and the earlier reason.
    thisRun_.stitchStatus = earlierRun_->stitchStatus;
    thisRun_.stitchReason = earlierRun_->stitchReason;
    return true;
}

// Everything that can be checked before a stage runs: the cameras, the settings files, the output
// directory (made, locked) and, for --from, the earlier job it builds on; then the work directory.
bool WholeJob::prepare() {
    // Cameras and settings are read before the output directory is made, so a wrong path here
    // leaves nothing behind.
    if (!takeCameras()) return false;
    if (runsStage(outputs::kStitchStage) &&
        !takeSettings(options_.stitchingSettings, outputs::kStitchingSettings, "stitching settings",
                      stitchingSettings_)) {
        return false;
    }
    if (runsStage(outputs::kTrackStage) &&
        !takeSettings(options_.trackingSettings, outputs::kTrackingSettings, "tracking settings",
                      trackingSettings_)) {
        return false;
    }
    if (!openOutputDirectory()) return false;
    // Held until the job ends: no other job writes into the output directory or its work directories.
    lock_ = std::make_unique<OutputLock>(directory_);
    if (!lock_->held()) return failBefore("cannot write into " + shown(directory_) + ": " + lock_->error());
    std::string ignored;
    // Read after the lock is held, so that no other job replaces the manifest and its files in
    // between. A whole job reads it too: publish() needs the earlier file names, and messages say
    // whether old outputs exist. A missing manifest matters just for --from.
    earlierRun_ = outputs::readManifest(output(outputs::kManifestFile), ignored);
    if (options_.fromStage != outputs::kStitchStage && !takeEarlierRun()) return false;
    // Waits until the output directory is known, since it compares the settings file with the one
    // in there.
    if (runsStage(outputs::kStitchStage)) cropBordersUnlessSet(stitchingSettings_);
    // Comes after takeEarlierRun(), which fills in the cameras when none were given.
    sound_ = chooseSound(cameras_, options_.audioFrom);
    if (!sound_.error.empty()) return failBefore(sound_.error);

    std::string error;
    // Made last of all, so that a failed check leaves workDirectory_ empty; run() goes by that
    // when it decides whether to point the user to files and logs.
    const std::optional<fs::path> workDirectory = workdir::makeWorkDirectory(directory_, error);
    if (!workDirectory) return failBefore(error);
    workDirectory_ = *workDirectory;
    thisRun_.runId = newRunId();
    said() << kProgram << ": this job's files are made in " << shown(workDirectory_) << " and go to "
           << shown(directory_) << " once every stage has ended well" << std::endl;
    return options_.fromStage == outputs::kStitchStage || carryEarlierFiles();
}

std::vector<std::string> WholeJob::commonFlags() const {
    std::vector<std::string> flags;
    if (options_.console.quiet) flags.push_back("--quiet");
    if (options_.console.verbose) flags.push_back("--verbose");
    if (options_.console.progress) flags.push_back("--progress");
    return flags;
}

// The files that appeared in the work directory since the last stage ended are this stage's.
void WholeJob::recordNewFiles(const std::string& stage) {
    for (const std::string& name : workdir::filesIn(workDirectory_)) {
        const bool known = std::any_of(thisRun_.files.begin(), thisRun_.files.end(),
                                       [&](const outputs::FileRecord& r) { return r.name == name; });
        // The two zeros are placeholders until publish() takes the file's record afresh. Call this
        // after each stage that ended well, or the next stage gets credit for these files.
        if (!known) thisRun_.files.push_back({name, stage, 0, 0});
    }
}

std::string WholeJob::whatIsKept() const {
    // earlierRun_ is also set for a whole job over an old output directory, so the user is told
    // that those outputs still stand.
    if (earlierRun_) return "the earlier outputs in " + shown(directory_) + " are as they were";
    return "nothing was put into " + shown(directory_);
}

int WholeJob::failed(const std::string& message) {
    // An empty message means the reason has already been printed where it arose, and just the note
    // on the files follows.
    if (!message.empty()) std::cerr << kProgram << ": " << message << std::endl;
    std::cerr << kProgram << ": " << whatIsKept() << "; this job's files and logs are in "
              << shown(workDirectory_) << std::endl;
    return exitStatusOf(RunResult::failed);
}

int WholeJob::stopped() {
    // The first signal received decides both the message and the exit status, whatever came after
    // it.
    const int signal = SignalRelay::first();
    std::cerr << kProgram << ": stopped by " << signalNameOf(signal) << " during the " << currentStage_
              << " stage; " << whatIsKept() << ", and this job's files so far are in "
              << shown(workDirectory_) << std::endl;
    return exitStatusOf(RunResult::stoppedBySignal, signal);
}

// One stage program run in the work directory: its arguments, its log and the line that announces it.
PlannedTask WholeJob::stageTask(const std::string& stage, const std::string& program,
                                const std::vector<std::string>& arguments, const char* log,
                                const std::string& announcement) const {
    PlannedTask task;
    task.name = program;
    task.stage = stage;
    task.announcement = announcement;
    // The full path is used because the program is started from the work directory. The flags
    // shared by all stages come before the stage's own arguments.
    task.argv.push_back((programDirectory_ / program).string());
    for (const std::string& flag : commonFlags()) task.argv.push_back(flag);
    task.argv.insert(task.argv.end(), arguments.begin(), arguments.end());
    task.workingDirectory = workDirectory_.string();
    task.log = work(log).string();
    // The stitcher alone may end with the incomplete status and still count as done. runStage()
    // takes 0 to mean that a task has no such status.
    if (program == "scenecast-stitch") task.incompleteStatus = kStitchShortened;
    return task;
}

WholeJob::Outcome WholeJob::runStage(const PlannedTask& stage) {
    currentStage_ = stage.stage;
    // Checked before the start as well as after the end: a signal that arrives between two stages
    // must keep the next program from starting.
    if (SignalRelay::received() > 0) return Outcome::stopped;
    said() << kProgram << ": " << stage.announcement << std::endl;
    StageCommand command;
    command.argv = stage.argv;
    command.workingDirectory = stage.workingDirectory;
    command.outputLog = stage.log;
    command.environment = stage.environment;
    const StageResult result = runStageProgram(command);
    // Kept for stitch(), which looks in these lines for a refused camera order after a failure.
    stageErrorLines_ = result.lastErrorLines;
    // Comes before the exit status is judged. A program that ended because of the signal would
    // otherwise be reported as a failed stage, with log lines that explain nothing.
    if (SignalRelay::received() > 0) return Outcome::stopped;

    const TaskEnd end{stage.name, result.exitStatus, result.signal, result.startError, result.lastErrorLines};
    const std::string failure = failureOf(stage, end);
    if (failure.empty()) {
        // A shortened panorama is noted and the job goes on; run() turns the note into a warning
        // and the incomplete exit status once everything is published.
        if (stage.incompleteStatus != 0 && result.exitStatus == stage.incompleteStatus) noteShortStitch(end);
        return Outcome::done;
    }
    std::cerr << kProgram << ": the " << stage.stage << " stage failed: " << failure
              << "; its messages are in " << shown(command.outputLog) << std::endl;
    for (const std::string& line : lastLogLines(command.outputLog, kLogLinesShown)) {
        std::cerr << "  | " << line << "\n";
    }
    std::cerr << std::flush;
    return Outcome::failed;
}

void WholeJob::noteShortStitch(const TaskEnd& end) {
    thisRun_.stitchStatus = kStitchShortened;
    // The last error line serves as the reason in the final warning; when it is empty, that
    // warning names the stitching log.
    thisRun_.stitchReason = end.lastErrorLines.empty() ? "" : end.lastErrorLines.back();
}

PlannedTask WholeJob::stitchTask() const {
    std::vector<std::string> arguments;
    if (!options_.startOffsets.empty()) arguments = {"--offsets", options_.startOffsets};
    if (options_.reorder) arguments.push_back("--reorder");
    // The rig's path is made absolute for the same reason as the cameras': the stitcher does not
    // run in the user's directory.
    if (!options_.rig.empty())
        arguments.insert(arguments.end(), {"--rig", fs::absolute(options_.rig).string()});
    for (const fs::path& camera : cameras_) arguments.push_back(camera.string());
    return stageTask("stitching", "scenecast-stitch", arguments, outputs::kStitchLog,
                     "stitching " + std::to_string(cameras_.size()) + " cameras into " +
                         outputs::kStitchedVideo + " (stitching settings: " + stitchingSettings_.used +
                         (options_.startOffsets.empty() ? "" : "; start offsets " + options_.startOffsets) +
                         ")");
}

WholeJob::Outcome WholeJob::stitch() {
    if (!placeSettings(stitchingSettings_)) return Outcome::failed;
    const Outcome outcome = runStage(stitchTask());
    if (outcome == Outcome::failed) {
        // The stitcher's line names its own command; the user ran this one.
        const std::string command = reorderedCommand(kProgram, options_.arguments, options_.cameras,
                                                     refusedOrderIn(stageErrorLines_));
        if (!command.empty())
            std::cerr << kProgram
                      << ": the cameras are given out of order; in the order of their views: " << command
                      << " (or add --reorder)" << std::endl;
    }
    if (outcome != Outcome::done) return outcome;
    // A good exit status alone is not enough. The panorama is opened and must hold at least one
    // frame before later stages build on it.
    if (!panoramaWritten()) return Outcome::failed;
    recordNewFiles(outputs::kStitchStage);
    return Outcome::done;
}

bool WholeJob::panoramaWritten() const {
    const VideoFacts panorama = readVideoFacts(work(outputs::kStitchedVideo).string());
    if (panorama.error.empty() && panorama.frames > 0) return true;
    std::cerr << kProgram << ": the stitching stage failed: " << shown(work(outputs::kStitchedVideo))
              << " holds no frames" << (panorama.error.empty() ? "" : " (" + panorama.error + ")")
              << std::endl;
    return false;
}

PlannedTask WholeJob::trackTask() const {
    // Plain file names suffice, since the tracker runs in the work directory where the panorama
    // lies. The user's own tracking arguments go last.
    std::vector<std::string> arguments = {outputs::kStitchedVideo, "--output", outputs::kTrackerFile};
    if (!options_.detector.empty()) arguments.insert(arguments.end(), {"--detector", options_.detector});
    arguments.insert(arguments.end(), options_.trackingArguments.begin(), options_.trackingArguments.end());
    return stageTask("tracking", "scenecast-track", arguments, outputs::kTrackLog,
                     std::string("tracking the movement in the panorama into ") + outputs::kTrackerFile +
                         " (tracking settings: " + trackingSettings_.used + ")");
}

WholeJob::Outcome WholeJob::track() {
    if (!placeSettings(trackingSettings_)) return Outcome::failed;
    const Outcome outcome = runStage(trackTask());
    if (outcome == Outcome::done) recordNewFiles(outputs::kTrackStage);
    return outcome;
}

// Panning a window of the size the panorama holds (a panorama too small for the asked size is panned at
// the largest size it holds rather than refused).
PlannedTask WholeJob::panTask(cv::Size panorama) {
    const PanSize size = choosePanSize(options_.outputSize, panorama, options_.upscale);
    PlannedTask panning =
        stageTask("panning", "scenecast-pan",
                  {outputs::kStitchedVideo, outputs::kPannedVideo, outputs::kTrackerFile, "--size",
                   cli::frameSizeText(size.output)},
                  outputs::kPanLog,
                  "panning a " + cli::frameSizeText(size.output) + " window over the panorama into " +
                      outputs::kPannedVideo + (size.note.empty() ? "" : " (" + size.note + ")"));
    if (size.upscale) panning.argv.push_back("--upscale");
    // Remembered for drawPictures(), which runs later and passes it on to the picture code.
    thisRun_.panUpscale = size.upscale;
    if (!options_.panOptions.empty()) {
        panning.environment.push_back(std::string(kPanOptionsVariable) + "=" + options_.panOptions);
    }
    return panning;
}

WholeJob::Outcome WholeJob::pan() {
    // Read from the file and not kept from stitch(), because a job started from panning has not
    // stitched and works on a carried panorama.
    const VideoFacts panorama = readVideoFacts(work(outputs::kStitchedVideo).string());
    const Outcome outcome = runStage(panTask(cv::Size(panorama.width, panorama.height)));
    if (outcome != Outcome::done) return outcome;
    if (!panWritten(panorama.frames)) return Outcome::failed;
    recordNewFiles(outputs::kPanStage);
    return Outcome::done;
}

// The pans and a panned video of the panorama's length.
bool WholeJob::panWritten(long panoramaFrames) {
    // The converter can end well without this file, so its presence is checked separately from the
    // exit status.
    if (!fs::is_regular_file(work(outputs::kPanPoints))) {
        std::cerr << kProgram << ": the panning stage failed: the converter wrote no " << outputs::kPanPoints
                  << ", so the window did not follow the movement; see " << shown(work(outputs::kPanLog))
                  << std::endl;
        return false;
    }
    const VideoFacts panned = readVideoFacts(work(outputs::kPannedVideo).string());
    panoramaFrames_ = panoramaFrames;
    // The counts must match exactly: 1499 panned frames for a panorama of 1500 fail the stage.
    // stitchInSegments() uses the same check with the sum of its segments.
    if (panned.frames != panoramaFrames) {
        std::cerr << kProgram << ": the panning stage failed: " << shown(work(outputs::kPannedVideo))
                  << " holds " << panned.frames << " frames, the panorama " << panoramaFrames << std::endl;
        return false;
    }
    return true;
}

// The panned video, and the panorama when asked for, as MP4 files with the chosen camera's sound, which
// starts at the frame of that camera the panorama starts with.
std::vector<PlannedTask> WholeJob::shareTasks(int offset) const {
    // Cameras are numbered from 1 here, and 0 stands for no sound at all, in which case the offset
    // is not mentioned.
    const std::string sound = sound_.camera == 0
                                  ? "without sound: no camera video has any"
                                  : "with the sound of camera " + std::to_string(sound_.camera) +
                                        " from its frame " + std::to_string(offset);
    std::vector<PlannedTask> tasks = {stageTask(
        "sharing", "scenecast-share",
        shareArguments(outputs::kPannedVideo, outputs::kShareableVideo, cameras_, sound_, offset),
        outputs::kShareLog, std::string("writing ") + outputs::kShareableVideo + " (H.264, " + sound + ")")};
    if (options_.panoramaMp4) {
        tasks.push_back(stageTask(
            "sharing", "scenecast-share",
            shareArguments(outputs::kStitchedVideo, outputs::kShareablePanorama, cameras_, sound_, offset),
            outputs::kPanoramaShareLog,
            std::string("writing the panorama as ") + outputs::kShareablePanorama +
                (sound_.camera == 0 ? " (H.264, without sound)" : " (H.264, with the same sound)")));
        // Both tasks run the same program, but a plan links and finds its tasks by name, so the
        // second needs a name of its own.
        tasks.back().name = "scenecast-share-panorama";
    }
    return tasks;
}

WholeJob::Outcome WholeJob::share() {
    // The layout file gives the start offsets in frames; without sound there is nothing to line up
    // and the file is not read.
    const int offset =
        sound_.camera == 0
            ? 0
            : outputs::cameraOffsetFrames(outputs::readStartOffsets(work(outputs::kLayoutFile).string()),
                                          sound_.camera);
    Outcome outcome = Outcome::done;
    for (const PlannedTask& task : shareTasks(offset)) {
        outcome = runStage(task);
        // The first task that fails or is stopped ends the stage, so the panorama's MP4 is not
        // begun after a failed panned video. Files are recorded once all tasks are done.
        if (outcome != Outcome::done) break;
    }
    if (outcome == Outcome::done) recordNewFiles(outputs::kShareStage);
    return outcome;
}

WholeJob::Outcome WholeJob::drawPictures() {
    currentStage_ = "pictures";
    // The pictures are drawn in this process and not by a stage program, so the signal checks of
    // runStage() are repeated around the drawing.
    if (SignalRelay::received() > 0) return Outcome::stopped;
    said() << kProgram << ": drawing " << outputs::kPreviewPicture << ", " << outputs::kPathPicture << " and "
           << outputs::kContactPicture << std::endl;
    const pictures::PicturesMade pictures = pictures::makeJobPictures(workDirectory_, thisRun_.panUpscale);
    if (SignalRelay::received() > 0) return Outcome::stopped;
    // Every problem is printed before the stage fails, so one run shows them all.
    for (const std::string& problem : pictures.problems) {
        std::cerr << kProgram << ": the pictures stage failed: " << problem << std::endl;
    }
    if (!pictures.problems.empty()) return Outcome::failed;
    recordNewFiles(outputs::kPicturesStage);
    return Outcome::done;
}

// The record, with every file as it is now, then every file into the output directory.
bool WholeJob::publish() {
    for (outputs::FileRecord& record : thisRun_.files) {
        // Fills in the placeholders and refreshes carried files. A file that yields no record
        // keeps the one it had.
        if (auto now = outputs::recordFile(workDirectory_, record.name, record.stage)) record = *now;
    }
    std::string error;
    // Written after the records are refreshed and before publishing, so that the manifest goes out
    // with the files it describes.
    if (!outputs::writeManifest(thisRun_, work(outputs::kManifestFile), error)) {
        std::cerr << kProgram << ": " << error << std::endl;
        return false;
    }
    // Besides the fixed output names, the list takes in whatever the earlier job recorded, so
    // files it left under other names are covered too. A name may occur twice.
    std::vector<std::string> replaced = outputs::everyOutput();
    if (earlierRun_) {
        for (const outputs::FileRecord& record : earlierRun_->files) replaced.push_back(record.name);
    }
    if (workdir::publishWorkDirectory(workDirectory_, directory_, replaced, outputs::kManifestFile, error))
        return true;
    std::cerr << kProgram << ": " << error << std::endl;
    return false;
}

int WholeJob::run() {
    const auto start = std::chrono::steady_clock::now();
    // An empty work directory means a check failed before anything was made and its message is
    // enough. Otherwise failed() also says where the files are.
    if (!prepare()) return workDirectory_.empty() ? exitStatusOf(RunResult::failed) : failed("");

    using StageStep = Outcome (WholeJob::*)();
    const std::vector<std::pair<std::string, StageStep>> steps = {
        {outputs::kStitchStage, &WholeJob::stitch},
        {outputs::kTrackStage, &WholeJob::track},
        {outputs::kPanStage, &WholeJob::pan},
        {outputs::kShareStage, &WholeJob::share},
        {outputs::kPicturesStage, &WholeJob::drawPictures}};
    for (const auto& [stage, step] : steps) {
        if (!runsStage(stage)) continue;
        // With segments, tracking, panning and sharing are tasks of the plan that the stitching
        // step runs. Running them here too would do the work twice, so just the pictures remain
        // after it.
        if (options_.segments > 0 && stage != outputs::kStitchStage && stage != outputs::kPicturesStage)
            continue;
        if (options_.segments > 0 && stage == outputs::kStitchStage) {
            const Outcome outcome = stitchInSegments();
            if (outcome == Outcome::stopped) return stopped();
            if (outcome == Outcome::failed) return failed("");
            // Submitted work goes on after this process, so there is nothing yet to publish, draw
            // or sum up, and handing it over counts as success.
            if (outcome == Outcome::submitted) return exitStatusOf(RunResult::finished);
            continue;
        }
        const Outcome outcome = (this->*step)();
        if (outcome == Outcome::stopped) return stopped();
        if (outcome == Outcome::failed) return failed("");
    }
    if (!publish()) return failed("");

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Gathered from the output directory, so it has to follow publish().
    JobSummary summary = gatherSummary(directory_, static_cast<int>(cameras_.size()), seconds);
    if (!stitchLogs_.empty()) summary.stitchLogs = stitchLogs_;
    said() << formatSummary(summary) << std::flush;
    if (thisRun_.stitchStatus != kStitchShortened) return exitStatusOf(RunResult::finished);
    std::cerr << kProgram << ": every stage ended, but the panorama may be shorter than the cameras or wrong"
              << (thisRun_.stitchReason.empty() ? std::string(" (see ") + outputs::kStitchLog + ")"
                                                : ": " + thisRun_.stitchReason)
              << std::endl;
    return exitStatusOf(RunResult::incomplete);
}

// --- Stitching in segments: a plan of tasks that the chosen engine runs ---

namespace {

const char* const kRigFile = "rig.json";

// The stage a file of the work directory belongs to, by its name; what no later stage makes is the
// stitching's (the rig and its masks, the segments' logs, the stitching settings).
std::string stageOfFile(const std::string& name) {
    // A plan leaves the files of several stages at once, so the one stage name that
    // recordNewFiles() puts on all new files would not do, and the name of each file decides.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> later = {
        {outputs::kTrackStage,
         {outputs::kTrackerFile, outputs::kRegionsFile, outputs::kTrackLog, outputs::kTrackingSettings}},
        {outputs::kPanStage,
         {outputs::kRoiPoints, outputs::kPanPoints, outputs::kPannedVideo, outputs::kPanLog}},
        {outputs::kShareStage,
         {outputs::kShareableVideo, outputs::kShareablePanorama, outputs::kShareLog,
          outputs::kPanoramaShareLog}}};
    for (const auto& [stage, names] : later) {
        if (std::find(names.begin(), names.end(), name) != names.end()) return stage;
    }
    return outputs::kStitchStage;
}

bool writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

// The calibrating run: a stitch of the first second in a directory of its own, which leaves the rig.
bool WholeJob::calibrateRig(TaskEngine& engine, const SegmentedStitch& job) {
    // The user's start offsets and wish to reorder go to the calibration as extra arguments; the
    // rig it leaves then supplies the offsets used further on.
    std::vector<std::string> extra;
    if (!options_.startOffsets.empty()) extra = {"--offsets", options_.startOffsets};
    if (options_.reorder) extra.push_back("--reorder");
    const fs::path directory = calibrationDirectory(workDirectory_);
    std::error_code error;
    fs::create_directories(directory, error);
    std::string text = stitchingSettings_.text;
    // The calibration's own settings follow the user's text, so they must start on a fresh line.
    if (!text.empty() && text.back() != '\n') text += '\n';
    if (error || !writeText(directory / outputs::kStitchingSettings, text + kCalibrationSettingsTail))
        return failBefore("cannot write into " + inQuotes(directory) + ": " +
                          (error ? error.message() : std::strerror(errno)));
    const TaskPlan calibration{{calibrationTask(job, extra)}};
    const PlanRun run = engine.run(calibration);
    // A stopped run is left out: its log would say nothing about the camera order. The caller
    // tells stopped from failed by asking for received signals.
    if (run.outcome == PlanRun::Outcome::failed) {
        const std::vector<std::string> lines = lastLogLines(calibration.tasks.front().log, 8);
        const std::string command =
            reorderedCommand(kProgram, options_.arguments, options_.cameras, refusedOrderIn(lines));
        if (!command.empty())
            std::cerr << kProgram
                      << ": the cameras are given out of order; in the order of their views: " << command
                      << " (or add --reorder)" << std::endl;
    }
    return run.outcome == PlanRun::Outcome::done;
}

// Every segment's working directory, holding the job's stitching settings.
bool WholeJob::placeSegmentSettings(const SegmentedStitch& job) const {
    // Directories are numbered from 1 while the bounds are indexed from 0, so the range at index 0
    // belongs to segment 1. segmentsWhole() adds the same one.
    for (std::size_t number = 1; number <= job.bounds.size(); ++number) {
        const fs::path directory = segmentDirectory(workDirectory_, static_cast<int>(number));
        std::error_code error;
        fs::create_directories(directory, error);
        if (error) return failBefore("cannot make " + inQuotes(directory) + ": " + error.message());
        if (stitchingSettings_.present &&
            !writeText(directory / outputs::kStitchingSettings, stitchingSettings_.text))
            return failBefore("cannot write into " + inQuotes(directory) + ": " + std::strerror(errno));
    }
    return true;
}

// Each segment holds its frame sets, and the joined panorama holds them all, in their order: nothing lost.
bool WholeJob::segmentsWhole(const std::vector<FrameRange>& bounds, long& frames) const {
    frames = 0;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const fs::path file =
            segmentDirectory(workDirectory_, static_cast<int>(i + 1)) / outputs::kStitchedVideo;
        const long held = readVideoFacts(file.string()).frames;
        // A range from 500 to 1000 must hold exactly 500 frame sets. A negative end leaves the
        // range open; its expected count is then -1 and any count above 0 will do.
        const long expected = bounds[i].end < 0 ? -1 : bounds[i].end - bounds[i].start;
        if ((expected < 0 && held <= 0) || (expected >= 0 && held != expected)) {
            std::cerr << kProgram << ": the stitching stage failed: segment " << i + 1 << " (" << shown(file)
                      << ") holds " << held << " frame sets, "
                      << (expected < 0 ? std::string("none") : "not " + std::to_string(expected))
                      << std::endl;
            return false;
        }
        frames += held;
    }
    // Even when each segment is whole, the join may have lost some: segments of 500, 500 and 470
    // must give a panorama of 1470.
    const VideoFacts joined = readVideoFacts(work(outputs::kStitchedVideo).string());
    if (joined.frames == frames) return true;
    std::cerr << kProgram << ": the stitching stage failed: " << shown(work(outputs::kStitchedVideo))
              << " holds " << joined.frames << " frame sets, the segments " << frames << std::endl;
    return false;
}

void WholeJob::recordPlanFiles() {
    for (const std::string& name : workdir::filesIn(workDirectory_)) {
        const bool known = std::any_of(thisRun_.files.begin(), thisRun_.files.end(),
                                       [&](const outputs::FileRecord& r) { return r.name == name; });
        if (!known) thisRun_.files.push_back({name, stageOfFile(name), 0, 0});
    }
}

// Stitching, tracking, panning and sharing as one plan: the calibration (unless a rig is given), the
// segments side by side, their join, then the stages as a whole job runs them, each after the other.
WholeJob::Outcome WholeJob::stitchInSegments() {
    currentStage_ = "stitching";
    // Both settings files are placed up front, because the plan goes from stitching to tracking
    // without coming back to this code.
    if (!placeSettings(stitchingSettings_) || !placeSettings(trackingSettings_)) return Outcome::failed;
    const std::unique_ptr<TaskEngine> engine = makeEngine(options_, said());
    SegmentedStitch job;
    job.stitcher = (programDirectory_ / "scenecast-stitch").string();
    job.flags = commonFlags();
    for (const fs::path& camera : cameras_) job.cameras.push_back(camera.string());
    job.workDirectory = workDirectory_;
    job.rig = work(kRigFile).string();
    // The calibration's layout file says how the start offsets were found; a given rig's, the first
    // segment's, says they are the rig's.
    job.layoutSource = options_.rig.empty()
                           ? (calibrationDirectory(workDirectory_) / outputs::kLayoutFile).string()
                           : (segmentDirectory(workDirectory_, 1) / outputs::kLayoutFile).string();

    std::string error;
    if (options_.rig.empty()) {
        if (!calibrateRig(*engine, job))
            return SignalRelay::received() > 0 ? Outcome::stopped : Outcome::failed;
    } else {
        // The given rig goes with this job's outputs, so that they say what composed them.
        const std::optional<Rig> given = loadRig(fs::absolute(options_.rig).string(), error);
        if (!given || !saveRig(job.rig, *given, error)) {
            std::cerr << kProgram << ": " << error << std::endl;
            return Outcome::failed;
        }
    }
    // Read back from the work directory on both paths, so the rest relies on the very file that
    // the segments are given, whether it was calibrated or copied.
    const std::optional<Rig> rig = loadRig(job.rig, error);
    if (!rig) {
        std::cerr << kProgram << ": the stitching stage failed: " << error << std::endl;
        return Outcome::failed;
    }
    std::vector<cv::Size> inputSizes;
    // Starts at the largest value so that the first camera sets the limit and each further one can
    // just lower it.
    long frameSets = std::numeric_limits<long>::max();
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
        const VideoFacts facts = readVideoFacts(cameras_[i].string());
        inputSizes.emplace_back(facts.width, facts.height);
        const long offset = i < rig->offsets.size() ? rig->offsets[i] : 0;
        // The camera that runs out first sets the length: 1500 frames at offset 0 and 1480 at
        // offset 10 leave 1500 and 1470, so 1470 frame sets. A camera without an offset in the rig
        // counts as 0.
        frameSets = std::min(frameSets, facts.frames - offset);
    }
    job.bounds = segmentBounds(frameSets, options_.segments);
    // The written rectangle is the part of the panorama that reaches the file; when it is empty,
    // the full size applies.
    const cv::Size panorama = rig->written.empty() ? rig->panoramaSize : rig->written.size();
    // hardware_concurrency() returns 0 when the number is unknown, which is raised to 1 here.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Divides the budget by the number of ranges made and not by the number asked for, so the
    // bounds must be set first.
    const SegmentMemory memory = segmentMemory(stitchingMemoryBudget(), static_cast<int>(job.bounds.size()),
                                               leastSegmentBytes(panorama, inputSizes), cores);
    // Has to be set before segmentTasks() turns the job into tasks.
    job.perSegmentBytes = memory.perSegment;
    if (!placeSegmentSettings(job)) return Outcome::failed;

    TaskPlan plan;
    plan.tasks = segmentTasks(job);
    const std::vector<PlannedTask> rest = [&] {
        // The panorama does not exist yet, so its size comes from the rig, where pan() would read
        // it from the video. The offset below comes from the rig as well, not from a layout file
        // as in share().
        std::vector<PlannedTask> tasks = {trackTask(), panTask(panorama)};
        // The sound camera is numbered from 1 and the offsets from 0, so camera 3 takes entry 2.
        // Without sound, or past the end of the list, the offset is 0.
        const int offset = sound_.camera == 0 || static_cast<std::size_t>(sound_.camera) > rig->offsets.size()
                               ? 0
                               : rig->offsets[static_cast<std::size_t>(sound_.camera - 1)];
        for (PlannedTask& task : shareTasks(offset)) tasks.push_back(task);
        return tasks;
    }();
    for (PlannedTask task : rest) {
        // Each task waits for the one before it. The first waits for the last task that
        // segmentTasks() returned, so that order matters.
        task.after = {plan.tasks.back().name};
        plan.tasks.push_back(task);
    }
    said() << kProgram << ": stitching " << frameSets << " frame sets in " << job.bounds.size()
           << " segments, " << memory.sideBySide << " at a time (memory budget "
           << memory.perSegment / (1024 * 1024) << " MB each)" << std::endl;
    const PlanRun run = options_.noWait ? engine->submit(plan) : engine->run(plan);
    if (run.outcome == PlanRun::Outcome::submitted) {
        said() << kProgram << ": the jobs write this job's files into " << shown(workDirectory_)
               << ", where they stay (" << shown(directory_) << " is left as it is): the panorama "
               << outputs::kStitchedVideo << ", the panned video " << outputs::kShareableVideo
               << " and each task's log" << std::endl;
        return Outcome::submitted;
    }
    // runStage() is not used for a plan, so the stage named by stopped() is taken from the last
    // task that ended.
    if (!run.ended.empty()) {
        if (const PlannedTask* last = findTask(plan, run.ended.back().task)) currentStage_ = last->stage;
    }
    // Done before the outcome is tested. When several tasks report the incomplete status, the last
    // one in the list gives the reason.
    for (const TaskEnd& end : run.ended) {
        const PlannedTask* task = findTask(plan, end.task);
        if (task != nullptr && task->incompleteStatus != 0 && end.exitStatus == task->incompleteStatus) {
            TaskEnd withReason = end;
            // An engine may hand back no error lines; the last line of the task's log then stands
            // in as the reason.
            if (withReason.lastErrorLines.empty()) withReason.lastErrorLines = lastLogLines(task->log, 1);
            noteShortStitch(withReason);
        }
    }
    if (run.outcome != PlanRun::Outcome::done)
        return run.outcome == PlanRun::Outcome::stopped ? Outcome::stopped : Outcome::failed;
    long frames = 0;
    // The order matters: segmentsWhole() adds up the frames that panWritten() then expects of the
    // panned video.
    if (!segmentsWhole(job.bounds, frames) || !panWritten(frames)) return Outcome::failed;
    recordPlanFiles();
    for (const PlannedTask& task : plan.tasks) {
        const fs::path log(task.log);
        // Just the logs that lie directly in the work directory are listed; those inside segment
        // directories are passed over.
        if (task.stage == "stitching" && log.parent_path() == workDirectory_)
            stitchLogs_.push_back(log.filename());
    }
    // The calibration ran first and was not part of this plan, so its log is put at the front by
    // hand.
    if (options_.rig.empty()) stitchLogs_.insert(stitchLogs_.begin(), "calibrate.log");
    return Outcome::done;
}
