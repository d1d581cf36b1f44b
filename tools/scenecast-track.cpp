// scenecast-track VIDEO [--show] [--output FILE] [--detector NAME] [--SETTING N ...]: runs the tracking
// stage over one video and writes the tracker lines to FILE ("tracking_output.txt" unless given). Settings
// come from tracking.ini in the working directory when it is there, then from the options. The lines are
// written aside and replace an existing FILE only when the run has a result, so a failed run leaves FILE as
// it was.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "common/PendingFile.h"
#include "common/StopRequest.h"
#include "tracking/Tracking.h"
#include "tracking/TrackingSettings.h"

namespace {

constexpr const char* kDefaultOutput = "tracking_output.txt";

// Exit statuses; "cannot open" covers the video, the windows and the output file alike.
constexpr int kExitOk = 0;
constexpr int kExitCannotOpen = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStoppedByOperator = 3;
// The video ended before the frame count its container gives; the file holds the lines up to there.
constexpr int kExitShortened = 4;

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

void printUsage() {
    std::cout << "usage: scenecast-track VIDEO [--show] [--output FILE] [--detector NAME] [--SETTING N ...]\n"
                 "  tracks movement in VIDEO and writes one line per frame to FILE (default "
              << kDefaultOutput
              << ")\n"
                 "  --show   open the operator windows (Escape stops the run); 's' or Escape saves the\n"
                 "           tuned values to "
              << tracking_settings::kFileName
              << "\n"
                 "  --detector differencing|background   how movement is found (default differencing)\n"
                 "  settings, read from "
              << tracking_settings::kFileName << " in the working directory first when it exists:\n";
    for (const TrackingSettingKey& setting : tracking_settings::keys()) {
        std::cout << "  " << setting.option << " N   " << setting.meaning << ", " << setting.minimum << " to "
                  << setting.maximum << " (default " << TrackingSettings().*setting.member << "; key "
                  << setting.key << ")\n";
    }
    std::cout << std::flush;
}

// The settings key a command-line option sets, or nullptr.
const char* settingKeyOf(const std::string& option) {
    if (option == tracking_settings::kDetectorOption) return tracking_settings::kDetectorKey;
    for (const TrackingSettingKey& setting : tracking_settings::keys()) {
        if (option == setting.option) return setting.key;
    }
    return nullptr;
}

bool parseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--show") {
            arguments.show = true;
        } else if (argument == "--output" && i + 1 < argc) {
            arguments.output = argv[++i];
        } else if (const char* key = settingKeyOf(argument); key && i + 1 < argc) {
            arguments.settings.push_back({argument, key, argv[++i]});
        } else if (!argument.empty() && argument[0] != '-' && arguments.video.empty()) {
            arguments.video = argument;
        } else {
            return false;
        }
    }
    return !arguments.video.empty() && !arguments.output.empty();
}

// The settings file's values, then the options'. A rejected option value is a usage error, named.
bool chooseSettings(const Arguments& arguments, TrackingSettings& settings) {
    tracking_settings::read(tracking_settings::kFileName, settings, std::cerr);
    for (const Arguments::SettingOption& given : arguments.settings) {
        const tracking_settings::Outcome outcome = tracking_settings::apply(settings, given.key, given.value);
        if (!outcome.accepted) {
            std::cerr << "scenecast-track: " << given.option << " " << given.value << ": " << outcome.message
                      << std::endl;
            return false;
        }
    }
    return true;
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

// Puts a finished, shortened or stopped run's lines under the output's name; every other run leaves the
// name as it was. Returns the program's exit status.
int settleOutput(int trackResult, const Tracking& tracking, std::ofstream& output, PendingFile& pending) {
    if (trackResult == Tracking::kFailed) return kExitCannotOpen;
    const int writeError = errno;
    if (trackResult == Tracking::kOutputFailed) {
        reportWriteFailure(pending.finalPath(), writeError);
        return kExitCannotOpen;
    }
    // Escape leaves the stream open.
    if (output.is_open()) output.close();
    if (output.fail()) {
        reportWriteFailure(pending.finalPath(), errno);
        return kExitCannotOpen;
    }
    std::string error;
    if (!pending.commit(error)) {
        std::cerr << "scenecast-track: " << error << std::endl;
        return kExitCannotOpen;
    }
    const int lines = tracking.cnt - 2;
    switch (trackResult) {
        case Tracking::kStoppedBySignal:
            std::cerr << "scenecast-track: stopped by " << stop_request::signalName() << "; " << lines
                      << " tracker lines written to " << pending.finalPath() << std::endl;
            return stop_request::exitStatus();
        case Tracking::kShortened:
            std::cerr << "scenecast-track: " << pending.finalPath() << " holds " << lines
                      << " tracker lines, for the frames that could be read" << std::endl;
            return kExitShortened;
        case Tracking::kStoppedByOperator:
            return kExitStoppedByOperator;
        default:
            return kExitOk;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        printUsage();
        return kExitUsage;
    }
    TrackingSettings settings;
    if (!chooseSettings(arguments, settings)) return kExitUsage;
    stop_request::install();
    PendingFile pending(arguments.output);
    std::ofstream output(pending.path(), std::ios::out | std::ios::trunc);
    if (!output.is_open()) {
        std::cout << "Cannot create the tracker output file " << arguments.output << ": "
                  << std::strerror(errno) << std::endl;
        return kExitCannotOpen;
    }
    Tracking tracking(arguments.video, &output, arguments.show);
    tracking.setSettings(settings);
    tracking.setSettingsSaver(
        [&arguments](const TrackingSettings& tuned) { saveTunedSettings(arguments, tuned); });
    const int result = tracking.track();
    return settleOutput(result, tracking, output, pending);
}
