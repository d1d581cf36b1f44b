#include "stitch_program.h"

#include <sstream>

#include "ProgramRun.h"

StitchRun runStitchProgram(const std::string& workingDirectory, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{SCENECAST_STITCH_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const testsupport::ProgramRun run =
        testsupport::runProgram(workingDirectory, argv, {"OPENCV_FFMPEG_LOGLEVEL=-8"});
    return {run.exitCode, run.out, run.err};
}

std::vector<std::string> linesStartingWith(const std::string& output, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    std::string line;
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
