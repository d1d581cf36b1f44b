/*
 * Drives a whole job through three child programs, stitching, tracking and panning, then draws the
 * pictures and prints a summary. run() starts with prepare(), which fills in the camera paths,
 * both settings and the output directory that everything later relies on. Each stage runs inside
 * that directory and hands its result to the next as a file there, so the order is fixed and the
 * first failed stage ends the job. An exit status of zero is not enough: run() also examines the
 * stitched and panned videos, and stitches a second time when borders cropped by the job leave too
 * small a panorama.
 */
#include "WholeJob.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "JobSummary.h"
#include "OutputFiles.h"
#include "StageProgram.h"
#include "VideoFacts.h"
#include "pictures/JobPictures.h"

namespace fs = std::filesystem;

namespace {

const char* const kProgram = "scenecast-run";
const char* const kPanOptionsVariable = "SCENECAST_PAN_OPTIONS";
const char* const kCropBordersKey = "CropBorders";
// Used here to judge whether a cropped panorama is large enough; the panning stage's announcement
// spells the same size out as text and must be kept in step.
const int kWindowWidth = 800;  // the panning stage's window
const int kWindowHeight = 600;
// Lines of a failed stage's log shown with the failure; the whole log stays in the directory.
const std::size_t kLogLinesShown = 6;

// Keeps a sliding window: each non-blank line goes in at the back, and the oldest drops out once
// there are more than count. With count 6 and eight such lines, the third to the eighth remain. A
// file that cannot be opened gives an empty result.
std::deque<std::string> lastLines(const fs::path& fileName, std::size_t count) {
    std::deque<std::string> lines;
    std::ifstream in(fileName);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        lines.push_back(line);
        if (lines.size() > count) lines.pop_front();
    }
    return lines;
}

std::string inQuotes(const fs::path& path) { return "\"" + path.string() + "\""; }

// Whether a "Key = value" settings text sets key on a line of its own (comment lines start with '#').
bool setsKey(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        // The key ends at a space, a tab or the equals sign, so it is compared as a whole word. In
        // "  CropBorders = 0" start is 2 and end is 13, and the 11 characters between them match;
        // the value plays no part, so a 0 counts as set too.
        const std::size_t end = line.find_first_of(" \t=", start);
        if (line.compare(start, end == std::string::npos ? std::string::npos : end - start, key) == 0)
            return true;
    }
    return false;
}

}  // namespace

// One stage: its companion program and arguments, its log, and the file that proves it ran.
struct WholeJob::Stage {
    std::string name;
    std::string program;
    // File names in here may be relative to the output directory, where the child runs.
    std::vector<std::string> arguments;
    const char* log;
    std::vector<std::string> environment;
    std::string announcement;
};

WholeJob::WholeJob(JobOptions options, fs::path programDirectory)
    : options_(std::move(options)), programDirectory_(std::move(programDirectory)) {}

// Returns false so that a caller can report and give up in one return statement.
bool WholeJob::failBefore(const std::string& message) const {
    std::cerr << kProgram << ": " << message << std::endl;
    return false;
}

// A settings file for the output directory: the one given, else the working directory's own when it has
// one. Read whole before the directory is cleared, so the working directory's file is never lost when it
// is the output directory's too.
bool WholeJob::takeSettings(const std::string& given, const char* name, const std::string& what,
                            SettingsFile& settings) {
    // Set even when no file is used, because cropBordersUnlessSet() may still turn the defaults
    // into a file that needs this name.
    settings.name = name;
    // A file the user names is taken as it stands, so a missing one fails below; only an empty
    // name falls back to the working directory's file, and then to the defaults.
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
    // An empty file passes: reading nothing sets the fail bit of text, not of in, and the settings
    // are then present with empty text.
    if (!in.is_open() || in.bad()) {
        return failBefore("the " + what + " file " + inQuotes(source) +
                          " cannot be read: " + (fs::exists(source) ? std::strerror(errno) : "no such file"));
    }
    settings.text = text.str();
    settings.present = true;
    settings.used = fs::absolute(source).string();
    return true;
}

// A whole job's panned window should never show the panorama's black borders, so the stitcher crops them
// unless the user's settings say otherwise.
// A file that already is the output directory's own is the user's and stays as it is.
void WholeJob::cropBordersUnlessSet(SettingsFile& settings) const {
    std::error_code error;
    // The error argument keeps a missing output file from throwing; the comparison is then false
    // and the crop may be added.
    if (settings.present && fs::equivalent(settings.used, output(settings.name.c_str()), error)) return;
    if (setsKey(settings.text, kCropBordersKey)) return;
    // Kept for run(), which goes back to them when the crop leaves too little; they must be saved
    // before the changes below.
    settings.textBeforeCrop = settings.text;
    settings.usedBeforeCrop = settings.used;
    settings.cropAdded = true;
    // Without the line end, a last line such as "Key = 2" would run into the new one as "Key =
    // 2CropBorders = 1".
    if (!settings.text.empty() && settings.text.back() != '\n') settings.text += '\n';
    settings.text += std::string(kCropBordersKey) + " = 1\n";
    settings.present = true;
    settings.used += ", with borders cropped";
}

bool WholeJob::placeSettings(const SettingsFile& settings) const {
    if (!settings.present) return true;
    std::ofstream out(output(settings.name.c_str()), std::ios::binary | std::ios::trunc);
    out << settings.text;
    // Closed before the test so that a write failing only at the final flush is noticed too.
    out.close();
    if (out) return true;
    return failBefore("cannot write " + inQuotes(output(settings.name.c_str())) + ": " +
                      std::strerror(errno));
}

// Checks the inputs, makes the output directory and clears what an earlier run left in it.
bool WholeJob::prepare() {
    // Inputs are checked before the output directory is touched, so a wrong camera or settings
    // file leaves an earlier run's files in place.
    std::error_code error;
    for (const std::string& camera : options_.cameras) {
        const fs::path path = fs::absolute(camera, error);
        if (error || !fs::is_regular_file(path, error) || access(path.c_str(), R_OK) != 0) {
            const std::string reason = fs::exists(path) ? "not a readable file" : "no such file";
            return failBefore("the camera video " + inQuotes(camera) + " cannot be read: " + reason);
        }
        // The absolute path is kept because the child's working directory is the output directory,
        // where a relative one would name another file.
        cameras_.push_back(path);
    }
    if (!takeSettings(options_.stitchingSettings, outputs::kStitchingSettings, "stitching settings",
                      stitchingSettings_) ||
        !takeSettings(options_.trackingSettings, outputs::kTrackingSettings, "tracking settings",
                      trackingSettings_)) {
        return false;
    }
    directory_ = fs::absolute(options_.outputDirectory, error);
    if (!error) fs::create_directories(directory_, error);
    if (error || !fs::is_directory(directory_)) {
        return failBefore("cannot make the output directory " + inQuotes(options_.outputDirectory) + ": " +
                          (error ? error.message() : "not a directory"));
    }
    cropBordersUnlessSet(stitchingSettings_);  // before the clearing, which may remove the user's file
    for (const std::string& name : outputs::everyOutput()) {
        fs::remove(directory_ / name, error);
        if (error)
            return failBefore("cannot replace " + inQuotes(directory_ / name) + ": " + error.message());
    }
    return placeSettings(stitchingSettings_) && placeSettings(trackingSettings_);
}

std::vector<std::string> WholeJob::commonFlags() const {
    std::vector<std::string> flags;
    if (options_.console.quiet) flags.push_back("--quiet");
    if (options_.console.verbose) flags.push_back("--verbose");
    if (options_.console.progress) flags.push_back("--progress");
    return flags;
}

bool WholeJob::stageSucceeded(const Stage& stage) {
    std::cout << kProgram << ": " << stage.announcement << std::endl;
    StageCommand command;
    command.argv.push_back((programDirectory_ / stage.program).string());
    for (const std::string& flag : commonFlags()) command.argv.push_back(flag);
    command.argv.insert(command.argv.end(), stage.arguments.begin(), stage.arguments.end());
    command.workingDirectory = directory_.string();
    command.outputLog = output(stage.log).string();
    command.environment = stage.environment;
    const StageResult result = runStageProgram(command);

    std::string failure;
    // The exit status is tested last because it is -1 as well when the program did not start or
    // was ended by a signal; the earlier tests give the more exact reason.
    if (!result.startError.empty()) {
        failure = "cannot start " + command.argv[0] + ": " + result.startError;
    } else if (result.signal != 0) {
        failure = stage.program + " was ended by signal " + std::to_string(result.signal) + " (" +
                  strsignal(result.signal) + ")";
    } else if (result.exitStatus != 0) {
        failure = stage.program + " ended with exit status " + std::to_string(result.exitStatus);
    }
    if (failure.empty()) return true;
    std::cerr << kProgram << ": the " << stage.name << " stage failed: " << failure
              << "; its messages are in " << command.outputLog << std::endl;
    // The log holds standard output only; the child's standard error has already reached the user.
    for (const std::string& line : lastLines(command.outputLog, kLogLinesShown)) {
        std::cerr << "  | " << line << "\n";
    }
    std::cerr << std::flush;
    return false;
}

int WholeJob::run() {
    const auto start = std::chrono::steady_clock::now();
    if (!prepare()) return kFailed;

    Stage stitching{"stitching", "scenecast-stitch", {}, outputs::kStitchLog, {}, ""};
    if (!options_.startOffsets.empty()) stitching.arguments = {"--offsets", options_.startOffsets};
    for (const fs::path& camera : cameras_) stitching.arguments.push_back(camera.string());
    stitching.announcement =
        "stitching " + std::to_string(cameras_.size()) + " cameras into " +
        output(outputs::kStitchedVideo).string() + " (stitching settings: " + stitchingSettings_.used +
        (options_.startOffsets.empty() ? "" : "; start offsets " + options_.startOffsets) + ")";
    if (!stageSucceeded(stitching)) return kFailed;
    VideoFacts panorama = readVideoFacts(output(outputs::kStitchedVideo).string());
    // Either side being short is enough: 1900x580 is too low for a height of 600. Borders cropped
    // by the user's own settings are left alone, as cropAdded is then false.
    if (stitchingSettings_.cropAdded && panorama.error.empty() &&
        (panorama.width < kWindowWidth || panorama.height < kWindowHeight)) {
        // A crop that leaves less than the pan window would end the job; the borders are the lesser harm.
        const std::string cropped = std::to_string(panorama.width) + "x" + std::to_string(panorama.height);
        stitchingSettings_.text = stitchingSettings_.textBeforeCrop;
        // With empty text there is nothing to place, and the stitcher runs without a settings
        // file.
        stitchingSettings_.present = !stitchingSettings_.text.empty();
        stitchingSettings_.cropAdded = false;
        stitchingSettings_.used = stitchingSettings_.usedBeforeCrop;
        std::error_code ignored;
        // placeSettings() writes nothing when no text is left, so the file with the crop line has
        // to go first.
        fs::remove(output(outputs::kStitchingSettings), ignored);
        if (!placeSettings(stitchingSettings_)) return kFailed;
        stitching.announcement = "stitching again with its borders: the cropped panorama is " + cropped +
                                 ", smaller than the " + std::to_string(kWindowWidth) + "x" +
                                 std::to_string(kWindowHeight) + " window";
        if (!stageSucceeded(stitching)) return kFailed;
        panorama = readVideoFacts(output(outputs::kStitchedVideo).string());
    }
    // Checks whichever stitching ran last: a program can exit with 0 and still leave an unreadable
    // or empty video.
    if (!panorama.error.empty() || panorama.frames == 0) {
        std::cerr << kProgram << ": the stitching stage failed: " << output(outputs::kStitchedVideo).string()
                  << " holds no frames" << (panorama.error.empty() ? "" : " (" + panorama.error + ")")
                  << std::endl;
        return kFailed;
    }

    Stage tracking{"tracking",
                   "scenecast-track",
                   {outputs::kStitchedVideo, "--output", outputs::kTrackerFile},
                   outputs::kTrackLog,
                   {},
                   "tracking the movement in the panorama into " + output(outputs::kTrackerFile).string() +
                       " (tracking settings: " + trackingSettings_.used + ")"};
    if (!options_.detector.empty())
        tracking.arguments.insert(tracking.arguments.end(), {"--detector", options_.detector});
    tracking.arguments.insert(tracking.arguments.end(), options_.trackingArguments.begin(),
                              options_.trackingArguments.end());
    if (!stageSucceeded(tracking)) return kFailed;

    Stage panning{
        "panning",
        "scenecast-pan",
        {outputs::kStitchedVideo, outputs::kPannedVideo, outputs::kTrackerFile},
        outputs::kPanLog,
        {},
        "panning an 800x600 window over the panorama into " + output(outputs::kPannedVideo).string()};
    // The converter's options travel by environment rather than by argument; when they are empty,
    // no entry is added for the child.
    if (!options_.panOptions.empty()) {
        panning.environment.push_back(std::string(kPanOptionsVariable) + "=" + options_.panOptions);
    }
    if (!stageSucceeded(panning)) return kFailed;
    if (!fs::is_regular_file(output(outputs::kPanPoints))) {
        std::cerr << kProgram << ": the panning stage failed: the converter wrote no "
                  << output(outputs::kPanPoints).string()
                  << ", so the window did not follow the movement; see " << output(outputs::kPanLog).string()
                  << std::endl;
        return kFailed;
    }
    const VideoFacts panned = readVideoFacts(output(outputs::kPannedVideo).string());
    // One panned frame is expected for each panorama frame, so 299 against 300 fails the job.
    if (panned.frames != panorama.frames) {
        std::cerr << kProgram << ": the panning stage failed: " << output(outputs::kPannedVideo).string()
                  << " holds " << panned.frames << " frames, the panorama " << panorama.frames << std::endl;
        return kFailed;
    }

    std::cout << kProgram << ": drawing preview.png, path.png and contact.png in " << directory_.string()
              << std::endl;
    // Picture problems do not stop the job here: the summary still comes out, then the problems,
    // and the result is kFailed.
    const PicturesMade pictures = makeJobPictures(directory_);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << formatSummary(gatherSummary(directory_, static_cast<int>(cameras_.size()), seconds))
              << std::flush;
    for (const std::string& problem : pictures.problems) {
        std::cerr << kProgram << ": the pictures stage failed: " << problem << std::endl;
    }
    return pictures.problems.empty() ? kDone : kFailed;
}
