/*
 * Runs the stitching program through testsupport::runProgram and reshapes the result for the
 * stitching tests. The shared environment entries go in first, followed by the caller's, and the
 * program's path is put ahead of the arguments.
 */
#include "stitch_program.h"

#include <sstream>

#include "program_run.h"

const std::vector<std::string> kStitchEnvironment{"OPENCV_FFMPEG_LOGLEVEL=-8"};

std::vector<std::string> stitchCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{SCENECAST_STITCH_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

StitchRun runStitchProgram(const std::string& workingDirectory, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> environment = kStitchEnvironment;
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    const testsupport::ProgramRun run =
        testsupport::runProgram(workingDirectory, stitchCommand(arguments), environment);
    // Filled by position, so it depends on the member order of StitchRun. The signal number is not
    // passed on: a run ended by a signal shows only as exit status -1.
    return {run.exitCode, run.out, run.err, run.peakMemoryKiB};
}

std::vector<std::string> linesStartingWith(const std::string& output, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    std::string line;
    // Searching backwards from position 0 matches only at the start of the line; an empty prefix
    // accepts every line.
    while (std::getline(stream, line))
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

sample::SceneOptions smallStitchScene(int frames, double fps) {
    sample::SceneOptions options;
    options.frames = frames;
    options.fps = fps;
    options.cameras = 3;
    options.cameraWidth = 320;
    options.cameraHeight = 240;
    return options;
}
