/*
 * Gives a program its shared console flags, parses its arguments with CLI11 and tells the caller
 * whether to stop. The constructor ties the flags to console_, parse fills that in, and only a
 * successful parse passes it on to the console settings. An empty result means carry on; a number
 * is the exit status, 0 after help or version on standard output, or the usage error reported on
 * standard error.
 */
#include "cli/command_line.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "console/quiet_libraries.h"

#ifndef SCENECAST_VERSION
#error "SCENECAST_VERSION must be defined by the build (the CMake project version)"
#endif

namespace cli {
namespace {
std::string endedLine(std::string text) {
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}
}  // namespace

CommandLine::CommandLine(const std::string& program, const std::string& description)
    : program_(program), app_(description, program) {
    // versionText reads program_, which is already set because members are initialised before this
    // body runs.
    app_.set_version_flag("--version", versionText(), "Print the version and exit");
    // The flags are bound by reference to console_'s fields, so parsing writes straight into them.
    app_.add_flag("-q,--quiet", console_.quiet, "No progress and no warnings on standard error");
    app_.add_flag("-v,--verbose", console_.verbose, "Keep OpenCV's and FFmpeg's own log output");
    app_.add_flag("--progress", console_.progress,
                  "Show progress on standard error even when it is not a terminal");
}

std::string CommandLine::versionText() const { return program_ + " (scenecast) " SCENECAST_VERSION; }

int CommandLine::usageError(const std::string& message) const {
    std::cerr << program_ << ": " << message << " (see " << program_ << " --help)" << std::endl;
    return kUsageError;
}

// An argument before any "--" that looks like an option but names an existing file: a file the user meant,
// which only "--" can pass. Empty when there is none.
static std::string fileTakenForAnOption(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") break;
        // With an error code, exists returns false instead of throwing when a path cannot be
        // checked. A lone "-" is skipped by the size test.
        std::error_code error;
        if (argument.size() > 1 && argument[0] == '-' && std::filesystem::exists(argument, error))
            return argument;
    }
    return "";
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv) {
    try {
        // CLI11 reports help and version as exceptions derived from ParseError, so their handlers
        // must stand before the general one or they would end as usage errors.
        app_.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << endedLine(app_.help()) << std::flush;
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << endedLine(app_.help("", CLI::AppFormatMode::All)) << std::flush;
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << std::endl;
        return 0;
    } catch (const CLI::ParseError& error) {
        const std::string file = fileTakenForAnOption(argc, argv);
        if (file.empty()) return usageError(error.what());
        return usageError(std::string(error.what()) + "; \"" + file +
                          "\" is a file: put -- before file names that start with -");
    }
    console::setConsoleOptions(console_);
    console::quietLibraries(console_.verbose);
    return std::nullopt;
}

}  // namespace cli
