// Every companion program follows the same command-line conventions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TempDirectory.h"

namespace {

struct Program {
    std::string name;
    std::string path;
    // Each string is a whole command line that run() cuts at spaces, so a single argument cannot
    // contain one.
    std::vector<std::string> wrongArguments;  // each rejected before any work starts
};

const std::vector<Program>& programs() {
    static const std::vector<Program> all = {
        {"scenecast-stitch", SCENECAST_STITCH_PROGRAM, {"--frobnicate", "only-one.avi"}},
        {"scenecast-pan",
         SCENECAST_PAN_PROGRAM,
         {"in.avi", "in.avi out.avi t.txt extra", "a b --frobnicate"}},
    };
    return all;
}

// Cuts at every space: "a b --frobnicate" gives three words and an empty string gives none. Two
// spaces in a row would give an empty word between them.
std::vector<std::string> split(const std::string& words) {
    std::vector<std::string> result;
    std::string::size_type start = 0;
    while (start < words.size()) {
        const std::string::size_type end = words.find(' ', start);
        // For the last word end is npos, and substr shortens the oversized count to what is left.
        result.push_back(words.substr(start, end - start));
        // Must come before the step below: npos + 1 wraps to 0 and would start over at the first
        // word.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return result;
}

testsupport::ProgramRun run(const Program& program, const std::string& arguments) {
    testsupport::TempDirectory work;
    std::vector<std::string> argv{program.path};
    for (const std::string& argument : split(arguments)) argv.push_back(argument);
    return testsupport::runProgram(work.path(), argv);
}

TEST(ProgramConventions, HelpGoesToStandardOutputAndSucceeds) {
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        for (const char* flag : {"-h", "--help"}) {
            const testsupport::ProgramRun help = run(program, flag);
            EXPECT_EQ(help.exitCode, 0);
            EXPECT_NE(help.out.find("Usage: " + program.name), std::string::npos) << help.out;
            for (const char* common : {"--quiet", "--verbose", "--progress", "--version"}) {
                EXPECT_NE(help.out.find(common), std::string::npos) << common;
            }
            EXPECT_EQ(help.err, "");
        }
    }
}

TEST(ProgramConventions, VersionIsTheProjectVersion) {
    for (const Program& program : programs()) {
        const testsupport::ProgramRun version = run(program, "--version");
        EXPECT_EQ(version.exitCode, 0) << program.name;
        // The version macro has to be a string literal, since it is joined to its neighbours at
        // compile time.
        EXPECT_EQ(version.out, program.name + " (scenecast) " SCENECAST_VERSION "\n");
    }
}

TEST(ProgramConventions, WrongArgumentsGiveOneLineAndTheUsageOnStandardError) {
    for (const Program& program : programs()) {
        for (const std::string& arguments : program.wrongArguments) {
            SCOPED_TRACE(program.name + " " + arguments);
            const testsupport::ProgramRun wrong = run(program, arguments);
            EXPECT_EQ(wrong.exitCode, 2);
            EXPECT_EQ(wrong.out, "");
            const std::string firstLine = wrong.err.substr(0, wrong.err.find('\n'));
            // rfind from position 0 can match at the very start and nowhere else, so 0 means
            // "starts with".
            EXPECT_EQ(firstLine.rfind(program.name + ": ", 0), 0u) << wrong.err;
            // The leading newline makes the usage begin a line of its own, after the error.
            EXPECT_NE(wrong.err.find("\nUsage: " + program.name), std::string::npos) << wrong.err;
        }
    }
}

// A missing input makes OpenCV complain on its own; that stays off unless asked for.
TEST(ProgramConventions, LibraryLogsAreOffUnlessVerbose) {
    testsupport::TempDirectory work;
    // Both runs get the same environment entries, so --verbose is the one difference between them.
    const std::vector<std::string> unset = {"OPENCV_LOG_LEVEL=", "OPENCV_FFMPEG_LOGLEVEL="};
    const std::string pan = SCENECAST_PAN_PROGRAM;
    const testsupport::ProgramRun quiet =
        testsupport::runProgram(work.path(), {pan, "missing.avi", "out.avi"}, unset);
    // Status 1, not 2: the arguments are well formed and the work itself fails.
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.err.find("OpenCV"), std::string::npos) << quiet.err;
    const testsupport::ProgramRun verbose =
        testsupport::runProgram(work.path(), {pan, "--verbose", "missing.avi", "out.avi"}, unset);
    EXPECT_EQ(verbose.exitCode, 1);
    // Shows that this input does make OpenCV complain, without which the silence checked above
    // would prove nothing.
    EXPECT_NE(verbose.err.find("OpenCV"), std::string::npos) << verbose.err;
}

}  // namespace
