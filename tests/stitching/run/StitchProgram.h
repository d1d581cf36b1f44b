#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

// One finished run of scenecast-stitch in a working directory: its exit status and standard output.
struct StitchRun {
    int exitStatus;
    std::string output;
};
StitchRun runStitchProgram(const std::string& workingDirectory, const std::vector<std::string>& arguments);

// Every frame of a video, decoded (frame counts in the file's header are estimates for .mpeg).
std::vector<cv::Mat> decodeAllFrames(const std::string& path);

// The lines of a program's output that begin with prefix.
std::vector<std::string> linesStartingWith(const std::string& output, const std::string& prefix);
