/*
 * Runs the stitching program through the shell and collects its standard output and exit status,
 * with helpers that decode a video and pick lines out of the output.
 */
#include "StitchProgram.h"

#include <sys/wait.h>

#include <cstdio>
#include <opencv2/videoio.hpp>
#include <sstream>

namespace {

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    // Nothing is special to the shell inside single quotes except the quote itself, so each one
    // closes the string, adds an escaped quote and opens it again.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

StitchRun runStitchProgram(const std::string& workingDirectory, const std::vector<std::string>& arguments) {
    std::string command = "cd " + shellQuoted(workingDirectory) + " && OPENCV_FFMPEG_LOGLEVEL=-8 " +
                          shellQuoted(SCENECAST_STITCH_PROGRAM);
    for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
    command += " 2>/dev/null";
    StitchRun run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, count);
    // Closed only after reading to the end, since a program still writing to a closed pipe would
    // be killed by a signal, which the next line reports as -1.
    int status = pclose(pipe);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<cv::Mat> decodeAllFrames(const std::string& path) {
    std::vector<cv::Mat> frames;
    cv::VideoCapture video(path);
    cv::Mat frame;
    while (video.read(frame)) frames.push_back(frame.clone());
    return frames;
}

std::vector<std::string> linesStartingWith(const std::string& output, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    std::string line;
    while (std::getline(stream, line))
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}
