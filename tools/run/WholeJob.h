#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "console/ConsoleOptions.h"

// What a user chooses for a whole job.
struct JobOptions {
    std::vector<std::string> cameras;  // left to right, as given (relative to the working directory)
    std::string outputDirectory = "scenecast-out";
    std::string stitchingSettings;  // empty: ./stitching.ini when there is one, else the defaults
    std::string trackingSettings;   // empty: ./tracking.ini when there is one, else the defaults
    // scenecast-track's --detector; the background model follows a subject on real footage far better
    // than the differencing chain that scenecast-track keeps as its own default.
    std::string detector = "background";
    std::vector<std::string> trackingArguments;  // handed to scenecast-track as they are
    std::string panOptions;                      // the converter's options (SCENECAST_PAN_OPTIONS)
    std::string startOffsets;  // scenecast-stitch's --offsets ("0,7,13"); empty: as its settings say
    console::ConsoleOptions console;
};

// The whole job: stitch the cameras, track the movement in the panorama, pan a window over it, each by
// its companion program (found beside this one) run in the output directory, then report what the
// files hold. Every stage must end well and leave its output for the next to start.
class WholeJob {
  public:
    static constexpr int kDone = 0;
    static constexpr int kFailed = 1;

    WholeJob(JobOptions options, std::filesystem::path programDirectory);

    // Runs every stage; prints one line as each starts and the summary at the end on standard output,
    // and what went wrong, naming the stage, on standard error.
    int run();

  private:
    struct Stage;
    struct SettingsFile {
        std::string name;  // in the output directory
        std::string used;  // for the stage line: a path, or "the defaults"
        std::string text;
        bool present = false;
        bool cropAdded = false;  // CropBorders = 1 added by the job, not the user's
        std::string textBeforeCrop;
        std::string usedBeforeCrop;
    };

    bool prepare();
    bool takeSettings(const std::string& given, const char* name, const std::string& what,
                      SettingsFile& settings);
    void cropBordersUnlessSet(SettingsFile& settings) const;
    bool placeSettings(const SettingsFile& settings) const;
    bool stageSucceeded(const Stage& stage);
    std::vector<std::string> commonFlags() const;
    std::filesystem::path output(const char* name) const { return directory_ / name; }
    bool failBefore(const std::string& message) const;

    JobOptions options_;
    std::filesystem::path programDirectory_;
    std::filesystem::path directory_;
    std::vector<std::filesystem::path> cameras_;
    SettingsFile stitchingSettings_;
    SettingsFile trackingSettings_;
};
