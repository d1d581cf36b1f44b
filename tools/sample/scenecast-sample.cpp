// scenecast-sample: writes a synthetic sample scene (panorama, camera videos, ground truth).
#include <iostream>
#include <string>
#include <vector>

#include "SampleCommandLine.h"
#include "SampleScene.h"

namespace {
constexpr int kExitWriteFailed = 1;
constexpr int kExitBadArguments = 2;
}  // namespace

int main(int argc, char** argv) {
    const sample::SampleCommand command =
        sample::parseSampleCommand(std::vector<std::string>(argv + 1, argv + argc));
    if (command.help) {
        std::cout << sample::sampleUsage();
        return 0;
    }
    if (!command.error.empty()) {
        std::cerr << "scenecast-sample: " << command.error << std::endl;
        return kExitBadArguments;
    }
    const std::string problem = sample::checkSceneOptions(command.options);
    if (!problem.empty()) {
        std::cerr << "scenecast-sample: " << problem << std::endl;
        return kExitBadArguments;
    }
    if (!sample::writeSample(command.options, command.outputDir, command.withPanorama))
        return kExitWriteFailed;
    std::cout << "Sample written to " << command.outputDir << std::endl;
    return 0;
}
