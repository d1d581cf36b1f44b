#pragma once

#include <string>
#include <vector>

#include "SceneOptions.h"

// One finished run of scenecast-stitch in a working directory: its exit status, standard output and error.
struct StitchRun {
    int exitStatus;
    std::string output;
    std::string errors;
};
StitchRun runStitchProgram(const std::string& workingDirectory, const std::vector<std::string>& arguments);

// The lines of a program's output that begin with prefix.
std::vector<std::string> linesStartingWith(const std::string& output, const std::string& prefix);

// The scene the stitching run's tests film: three 320x240 cameras of the sample scene.
sample::SceneOptions smallStitchScene(int frames, double fps);
