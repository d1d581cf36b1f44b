#pragma once

#include <string>
#include <vector>

#include "scene_options.h"

// One finished run of scenecast-stitch in a working directory: its exit status, standard output and error.
struct StitchRun {
    int exitStatus;
    std::string output;
    std::string errors;
    long peakMemoryKiB = 0;
};
StitchRun runStitchProgram(const std::string& workingDirectory, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraEnvironment = {});

// The command line that runs scenecast-stitch on the arguments, and the environment the runs above add.
std::vector<std::string> stitchCommand(const std::vector<std::string>& arguments);
extern const std::vector<std::string> kStitchEnvironment;

// The lines of a program's output that begin with prefix.
std::vector<std::string> linesStartingWith(const std::string& output, const std::string& prefix);

// The scene the stitching run's tests film: three 320x240 cameras of the sample scene.
sample::SceneOptions smallStitchScene(int frames, double fps);
