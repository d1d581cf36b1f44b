#pragma once

#include <string>
#include <vector>

#include "SceneOptions.h"

namespace sample {

// What the scenecast-sample command line asks for.
struct SampleCommand {
    SceneOptions options;
    std::string outputDir;
    bool withPanorama = true;
    bool help = false;
    std::string error;  // one line when the arguments are unusable
};

// Arguments without the program name. Values are checked for form here (a whole number, a number) and for
// range by checkSceneOptions().
SampleCommand parseSampleCommand(const std::vector<std::string>& arguments);
std::string sampleUsage();

}  // namespace sample
