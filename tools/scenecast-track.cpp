// scenecast-track VIDEO [--show] [--output FILE] [--detector NAME] [--SETTING N ...]: runs the tracking
// stage over one video and writes the tracker lines to FILE ("tracking_output.txt" unless given). Settings
// come from tracking.ini in the working directory when it is there, then from the options. The lines are
// written aside and replace an existing FILE only when the run has a result, so a failed run leaves FILE as
// it was. Every moving region kept on each frame goes to the regions file beside FILE (tracked_regions.h),
// written and replaced with it.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "common/file_names.h"
#include "common/pending_file.h"
#include "common/run_result.h"
#include "common/stop_request.h"
#include "console/console_options.h"
#include "tracking/Tracking.h"
#include "tracking/tracked_regions.h"
#include "tracking/tracking_settings.h"

namespace {

constexpr const char* kDefaultOutput = file_names::kTrackerFile;

struct Arguments {
    std::string video;
    std::string output = kDefaultOutput;
    bool show = false;
    // Options that set a tracking setting, as (key, value), applied in order over the settings file.
    struct SettingOption {
        std::string option, key, value;
    };
    std::vector<SettingOption> settings;
};

// The command line: the video, --show, --output, --detector and one option per tracking setting, each
// with its range and default in the usage.
void declareOptions(CLI::App& app, Arguments& arguments, std::vector<std::string>& settingValues,
                    std::string& detector) {
    app.add_option("VIDEO", arguments.video, "The video to track (normally the panorama)")->required();
    app.add_flag(
        "--show", arguments.show,
        std::string("Open the operator windows (Escape stops the run); 's' or Escape saves the tuned "
                    "values to ") +
            tracking_settings::kFileName);
    app.add_option("--output", arguments.output, "The tracker lines, replaced only when the run has a result")
        ->type_name("FILE")
        ->capture_default_str();
    app.add_option(tracking_settings::kDetectorOption, detector,
                   "How movement is found: background (the default) or differencing")
        ->type_name("NAME");
    const std::vector<TrackingSettingKey>& keys = tracking_settings::keys();
    settingValues.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const TrackingSettingKey& setting = keys[i];
        app.add_option(setting.option, settingValues[i],
                       std::string(setting.meaning) + ", " + std::to_string(setting.minimum) + " to " +
                           std::to_string(setting.maximum) + " (default " +
                           std::to_string(TrackingSettings().*setting.member) + "; key " + setting.key + ")")
            ->type_name("N");
    }
}

// The options given, as (option, key, value), in the order of the settings table.
void collectSettingOptions(const CLI::App& app, const std::vector<std::string>& settingValues,
                           const std::string& detector, Arguments& arguments) {
    if (app.count(tracking_settings::kDetectorOption) > 0) {
        arguments.settings.push_back(
            {tracking_settings::kDetectorOption, tracking_settings::kDetectorKey, detector});
    }
    const std::vector<TrackingSettingKey>& keys = tracking_settings::keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (app.count(keys[i].option) > 0)
            arguments.settings.push_back({keys[i].option, keys[i].key, settingValues[i]});
    }
}

// The settings file's values, then the options'. A rejected option value is a usage error, named.
bool chooseSettings(const Arguments& arguments, TrackingSettings& settings, std::string& refusal) {
    tracking_settings::read(tracking_settings::kFileName, settings, console::notes());
    for (const Arguments::SettingOption& given : arguments.settings) {
        const tracking_settings::Outcome outcome = tracking_settings::apply(settings, given.key, given.value);
        if (!outcome.accepted) {
            refusal = given.option + " " + given.value + ": " + outcome.message;
            return false;
        }
    }
    refusal = tracking_settings::contradiction(settings);
    return refusal.empty();
}

// A word the shell passes on unchanged.
std::string shellWord(const std::string& word) {
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/-+=:,") ==
            std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Saves what the operator tuned and shows it as a command line that gives the same run.
void saveTunedSettings(const Arguments& arguments, const TrackingSettings& tuned) {
    std::string error;
    if (tracking_settings::write(tracking_settings::kFileName, tuned, error)) {
        std::cerr << "scenecast-track: tuned settings saved to " << tracking_settings::kFileName << std::endl;
    } else {
        std::cerr << "scenecast-track: the tuned settings were not saved: " << error << std::endl;
    }
    std::cerr << "scenecast-track: the same run as a command line:\n  scenecast-track "
              << shellWord(arguments.video) << " " << tracking_settings::commandLineOptions(tuned)
              << std::endl;
}

void reportWriteFailure(const std::string& output, int error) {
    std::cerr << "scenecast-track: cannot write the tracker output file " << output << ": "
              << (error != 0 ? std::strerror(error) : "write failed") << std::endl;
}

// A tracker output written aside: the stream and the file it goes to.
struct PendingOutput {
    explicit PendingOutput(const std::string& finalPath)
        : file(finalPath), stream(file.path(), std::ios::out | std::ios::trunc) {}

    PendingFile file;
    std::ofstream stream;
};

// Closes both outputs; false, with the failure reported, when either of them failed. writeError: the
// error of a write that already failed, or 0.
bool closeOutputs(PendingOutput& lines, PendingOutput& regions, int writeError) {
    for (PendingOutput* output : {&lines, &regions}) {
        // Escape leaves the streams open.
        if (output->stream.is_open()) output->stream.close();
        if (output->stream.fail()) {
            reportWriteFailure(output->file.finalPath(), writeError != 0 ? writeError : errno);
            return false;
        }
    }
    return true;
}

// The regions first, the tracker file last: when the tracker file cannot take its name, the new regions
// are removed again, so that no regions file stands beside lines of another run.
bool commitOutputs(PendingOutput& lines, PendingOutput& regions, std::string& error) {
    if (!regions.file.commit(error)) return false;
    if (lines.file.commit(error)) return true;
    std::error_code ignored;
    std::filesystem::remove(regions.file.finalPath(), ignored);
    return false;
}

// Puts a finished, shortened or stopped run's lines and regions under their names; every other run leaves
// both names as they were. A failure covers the video, the windows and the output file alike.
RunResult settleOutput(int trackResult, const Tracking& tracking, PendingOutput& output,
                       PendingOutput& regions) {
    if (trackResult == Tracking::kFailed) return RunResult::failed;
    const int writeError = trackResult == Tracking::kOutputFailed ? errno : 0;
    if (!closeOutputs(output, regions, writeError) || trackResult == Tracking::kOutputFailed)
        return RunResult::failed;
    PendingFile& pending = output.file;
    const int lines = tracking.cnt - 2;
    if (trackResult == Tracking::kStoppedBySignal && lines == 0) {
        // Nothing to keep: an earlier run's lines are worth more than none.
        std::cerr << "scenecast-track: stopped by " << StopRequest::signalName()
                  << " before the first tracker line; " << pending.finalPath() << " is left as it was"
                  << std::endl;
        return RunResult::stoppedBySignal;
    }
    std::string error;
    if (!commitOutputs(output, regions, error)) {
        std::cerr << "scenecast-track: " << error << std::endl;
        return RunResult::failed;
    }
    switch (trackResult) {
        case Tracking::kStoppedBySignal:
            std::cerr << "scenecast-track: stopped by " << StopRequest::signalName() << "; " << lines
                      << " tracker lines written to " << pending.finalPath() << std::endl;
            return RunResult::stoppedBySignal;
        case Tracking::kShortened:
            std::cerr << "scenecast-track: " << pending.finalPath() << " holds " << lines
                      << " tracker lines, for the frames that could be read" << std::endl;
            return RunResult::shortened;
        case Tracking::kStoppedByOperator:
            return RunResult::stoppedByOperator;
        default:
            return RunResult::finished;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // First, so that a signal at any later point is a stop, never the end of a half-written file.
    const StopRequest stopRequest;
    cli::CommandLine commandLine(
        "scenecast-track", std::string("Tracks movement in VIDEO and writes one line per frame to FILE. "
                                       "Settings come from ") +
                               tracking_settings::kFileName +
                               " in the working directory\nwhen it is there, then from the options.");
    Arguments arguments;
    std::vector<std::string> settingValues;
    std::string detector;
    declareOptions(commandLine.app(), arguments, settingValues, detector);
    commandLine.app().footer(
        "Exit status: 0 done, 1 the video, the windows or the output file cannot be opened, 2 wrong\n"
        "arguments, 3 stopped with Escape, 4 the video ended before its frame count (the lines so far are "
        "kept),\n130/143 stopped by SIGINT/SIGTERM.");
    if (auto status = commandLine.parse(argc, argv)) return *status;
    if (arguments.output.empty()) return commandLine.usageError("--output: a file name is needed");
    collectSettingOptions(commandLine.app(), settingValues, detector, arguments);
    // The program's default: the background model follows a subject on real footage far better than the
    // differencing chain, which stays the tracking stage's own and is chosen with --detector differencing.
    TrackingSettings settings;
    settings.detector = DetectorKind::Background;
    std::string refusal;
    if (!chooseSettings(arguments, settings, refusal)) return commandLine.usageError(refusal);
    PendingOutput output(arguments.output);
    PendingOutput regions(tracked_regions::pathBeside(arguments.output));
    for (const PendingOutput* opened : {&output, &regions}) {
        if (opened->stream.is_open()) continue;
        std::cerr << "Cannot create the tracker output file " << opened->file.finalPath() << ": "
                  << std::strerror(errno) << std::endl;
        return exitStatusOf(RunResult::failed);
    }
    Tracking tracking(arguments.video, &output.stream, arguments.show);
    tracking.setRegionsOutput(&regions.stream);
    tracking.setSettings(settings);
    tracking.setSettingsSaver(
        [&arguments](const TrackingSettings& tuned) { saveTunedSettings(arguments, tuned); });
    const int result = tracking.track();
    return exitStatusOf(settleOutput(result, tracking, output, regions));
}
