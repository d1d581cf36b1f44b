// The scenecast-track program as a user runs it: arguments, exit statuses, messages and its output file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "TestClips.h"

namespace {

// The status stays at -1 unless the shell exits normally, so a run that could not be started never
// matches an expected 0, 1 or 2.
struct ProgramRun {
    int status = -1;
    std::string console;
};

// Runs the program in `directory` through the shell; `environment` is an `env` argument list.
ProgramRun runProgram(const std::string& directory, const std::string& environment,
                      const std::string& arguments) {
    // The program's path comes in as a string literal joined by the preprocessor. The arguments
    // stay unquoted so that the shell splits them into words, and the `cd` makes relative names
    // such as clip.avi and the output file land in the test's directory. Standard error is
    // dropped, so the messages checked here have to arrive on standard output.
    const std::string command = "cd '" + directory + "' && env " + environment +
                                " '" SCENECAST_TRACK_PROGRAM "' " + arguments + " 2>/dev/null";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    // One read takes at most 255 characters; longer lines arrive in pieces and are joined again in
    // `console`.
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe)) run.console += buffer.data();
    // pclose() returns a wait status rather than the exit code, so it has to be unpacked before it
    // can be compared.
    const int waitStatus = pclose(pipe);
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    return run;
}

TEST(ScenecastTrack, ExitStatusAndMessageSayHowTheRunEnded) {
    const std::string directory = test_clips::freshDirectory("program");
    ASSERT_TRUE(test_clips::MovingSubject().write(directory + "/clip.avi", 12));
    const std::string offscreen = "QT_QPA_PLATFORM=offscreen";
    // Here `env` removes the offscreen setting and points the program at display 4242, so that
    // opening windows is expected to fail.
    const std::string noDisplay = "-u QT_QPA_PLATFORM DISPLAY=:4242";
    struct Case {
        std::string environment;
        std::string arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {offscreen, "", 2, "usage: scenecast-track VIDEO [--show] [--output FILE]"},
        {offscreen, "clip.avi --frobnicate", 2, "usage:"},
        {offscreen, "clip.avi --output", 2, "usage:"},
        {offscreen, "clip.avi other.avi", 2, "usage:"},
        {offscreen, "missing.avi", 1, "Failed to load video"},
        {offscreen, "clip.avi --output no-such-dir/out.txt", 1,
         "Cannot create the tracker output file no-such-dir/out.txt"},
        {noDisplay, "clip.avi --show", 1, "Cannot show the tracking windows"},
        {noDisplay, "clip.avi", 0, "Frames Processed: 11"},
        {offscreen, "--show clip.avi --output shown.txt", 0, "Frames Processed: 11"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runProgram(directory, c.environment, c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.console;
        EXPECT_NE(run.console.find(c.message), std::string::npos) << c.arguments << "\n" << run.console;
    }
    // Written by the last case above: 12 frames give 11 processed frames but 9 lines.
    EXPECT_EQ(test_clips::readLines(directory + "/shown.txt").size(), 9u);
}

TEST(ScenecastTrack, ReplacesAnExistingOutputFile) {
    const std::string directory = test_clips::freshDirectory("replace");
    ASSERT_TRUE(test_clips::MovingSubject().write(directory + "/clip.avi", 6));
    {
        std::ofstream old(directory + "/tracking_output.txt");
        // Fifty old lines are far longer than the new result, so writing over them without
        // truncating would leave some behind and break the line count.
        for (int i = 0; i < 50; ++i) old << "999 1 1\n";
    }
    // No environment changes and no --output: the program writes tracking_output.txt in the
    // current directory.
    ASSERT_EQ(runProgram(directory, "", "clip.avi").status, 0);
    const auto lines = test_clips::readLines(directory + "/tracking_output.txt");
    // Six frames give three lines, numbered 2 to 4. The blank after the number keeps a line
    // starting with 20 from matching.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("2 ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("4 ", 0), 0u);
}

}  // namespace
