/*
 * Finds a command-line tool on PATH, runs it through runProgram() and splits what it printed into
 * lines.
 */
#include "media_tools.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {

std::string onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty PATH entry means the current directory.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + tool;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

}  // namespace

ProgramRun runTool(const std::string& tool, const std::vector<std::string>& arguments) {
    const std::string program = onPath(tool);
    // A default ProgramRun has exitCode -1, which sets a tool not found apart from one that ran
    // and exited with an error.
    if (program.empty()) return ProgramRun();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    char cwd[4096];
    return runProgram(getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".", argv);
}

std::vector<std::string> outputLines(const ProgramRun& run) {
    std::vector<std::string> lines;
    std::istringstream text(run.out);
    std::string line;
    while (std::getline(text, line)) {
        // getline strips only the '\n', so a "\r\n" line end would leave its '\r' behind.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace testsupport
