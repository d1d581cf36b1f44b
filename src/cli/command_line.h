#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "console/console_options.h"

namespace cli {

// The conventions every companion program shares, on one parser: -h/--help prints the usage on standard
// output and exits 0; --version prints the project's version and exits 0; wrong arguments print one line
// on standard error naming the fault and where the usage is ("(see PROGRAM --help)"), and exit 2; when an
// argument taken for an option names a file, the line says that "--" passes it. Every program also takes
// --quiet,
// --verbose and --progress, which set the process-wide console options and the libraries' log levels.
//
//   cli::CommandLine commandLine("scenecast-pan", "Pans an 800x600 window over a panorama.");
//   commandLine.app().add_option("INPUT", input, "...")->required();
//   if (auto status = commandLine.parse(argc, argv)) return *status;
class CommandLine {
  public:
    static constexpr int kUsageError = 2;

    CommandLine(const std::string& program, const std::string& description);

    // Where the program declares its own positionals and options.
    CLI::App& app() { return app_; }

    // Parses the command line. Returns the status to exit with now (after help, version or a usage
    // error, with the text printed), or nothing to go on with the options set.
    std::optional<int> parse(int argc, const char* const* argv);

    const console::ConsoleOptions& consoleOptions() const { return console_; }

    // For a fault found after parsing (a value out of range): prints "program: message (see program
    // --help)" on standard error, and returns the status to exit with.
    int usageError(const std::string& message) const;

    // "scenecast-pan (scenecast) 0.1"
    std::string versionText() const;

  private:
    std::string program_;
    CLI::App app_;
    console::ConsoleOptions console_;
};

}  // namespace cli
