#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "scene_options.h"

namespace sample {

// What the scenecast-sample command line asks for.
struct SampleCommand {
    SceneOptions options;
    std::string outputDir;
    bool withPanorama = true;
    bool help = false;
    std::string error;  // one line when the arguments are unusable
};

// Where the command line's option values land before they are checked: one entry per option of the
// table, in its order.
struct SampleOptionValues {
    std::vector<std::string> text;
    std::vector<bool> flags;
};

// Every option of the sample scene on app, each with its help text.
void declareSampleOptions(CLI::App& app, SampleOptionValues& values);
// The command the parsed options ask for. Values are checked for form here (a whole number, a number) and
// for range by checkSceneOptions(); error holds the first fault.
SampleCommand sampleCommandFrom(const CLI::App& app, const SampleOptionValues& values);

// Arguments without the program name, parsed the same way.
SampleCommand parseSampleCommand(const std::vector<std::string>& arguments);

}  // namespace sample
