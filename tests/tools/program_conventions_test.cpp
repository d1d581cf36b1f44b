// Every companion program follows the same command-line conventions.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "program_run.h"
#include "sample_writer.h"
#include "temp_directory.h"

namespace {

struct Program {
    std::string name;
    std::string path;
    // An empty string stands for a run with no arguments at all. The words are cut at spaces, so
    // "--output=" stays a single argument with an empty value.
    std::vector<std::string> wrongArguments;  // each rejected before any work starts
};

// Built on first use and kept until exit, so references into the list, such as those program()
// returns, stay valid.
const std::vector<Program>& programs() {
    static const std::vector<Program> all = {
        {"scenecast-stitch", SCENECAST_STITCH_PROGRAM, {"--frobnicate", "only-one.avi"}},
        {"scenecast-track",
         SCENECAST_TRACK_PROGRAM,
         {"", "clip.avi --frobnicate", "clip.avi --output", "clip.avi other.avi", "clip.avi --min-area 101",
          "clip.avi --output="}},
        {"scenecast-pan",
         SCENECAST_PAN_PROGRAM,
         {"in.avi", "in.avi out.avi t.txt extra", "a b --frobnicate"}},
        {"scenecast-run",
         SCENECAST_RUN_PROGRAM,
         {"one.avi", "a.avi b.avi --out", "a.avi b.avi --frobnicate", "a.avi b.avi --audio-from 3",
          "a.avi b.avi --audio-from 0"}},
        {"scenecast-share",
         SCENECAST_SHARE_PROGRAM,
         {"", "in.avi", "in.avi out.mp4 --sound c.mp4 --skip -1"}},
        {"scenecast-lens",
         SCENECAST_LENS_PROGRAM,
         {"", "a.png", "a.png --out l.yml --board 9", "a.png --out l.yml --square 0"}},
        {"scenecast-pictures", SCENECAST_PICTURES_PROGRAM, {"", "dir other"}},
        {"scenecast-sample",
         SCENECAST_SAMPLE_PROGRAM,
         {"", "--out d --frames ten", "--out d --colour", "--out d --width 100"}},
    };
    return all;
}

// Looks a program up by the name used in the list. An unknown name throws, so a misspelt test case
// fails instead of being passed over.
const Program& program(const std::string& name) {
    for (const Program& p : programs()) {
        if (p.name == name) return p;
    }
    throw std::invalid_argument(name);
}

// Cuts at every space and drops nothing but the separators: "a.png --out l.yml" gives three words,
// "" gives none. There is no quoting, so arguments with spaces cannot be written this way.
std::vector<std::string> split(const std::string& words) {
    std::vector<std::string> result;
    std::string::size_type start = 0;
    while (start < words.size()) {
        const std::string::size_type end = words.find(' ', start);
        result.push_back(words.substr(start, end - start));
        // end + 1 would wrap from npos to 0 here and repeat the words without end.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return result;
}

// Starts the program in a directory of its own for each call. Files passed from outside must
// therefore be given by full path, as the progress test does.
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
            // Help that was asked for is a normal result, so nothing may go to standard error.
            EXPECT_EQ(help.err, "");
        }
    }
}

TEST(ProgramConventions, VersionIsTheProjectVersion) {
    for (const Program& program : programs()) {
        const testsupport::ProgramRun version = run(program, "--version");
        EXPECT_EQ(version.exitCode, 0) << program.name;
        // The whole output is compared, so an extra line or a missing newline fails.
        EXPECT_EQ(version.out, program.name + " (scenecast) " SCENECAST_VERSION "\n");
    }
}

TEST(ProgramConventions, WrongArgumentsGiveOneLineThatSaysWhereTheUsageIs) {
    for (const Program& program : programs()) {
        for (const std::string& arguments : program.wrongArguments) {
            SCOPED_TRACE(program.name + " " + arguments);
            const testsupport::ProgramRun wrong = run(program, arguments);
            EXPECT_EQ(wrong.exitCode, 2);
            EXPECT_EQ(wrong.out, "");
            EXPECT_EQ(wrong.err.rfind(program.name + ": ", 0), 0u) << wrong.err;
            const std::string end = " (see " + program.name + " --help)\n";
            // Guards the subtraction below: the sizes are unsigned, so a message shorter than the
            // ending would wrap to a huge position and make substr throw.
            ASSERT_GT(wrong.err.size(), end.size());
            EXPECT_EQ(wrong.err.substr(wrong.err.size() - end.size()), end) << wrong.err;
            // The first newline has to be the last character, which means exactly one line, ended
            // properly.
            EXPECT_EQ(wrong.err.find('\n'), wrong.err.size() - 1) << "one line: " << wrong.err;
        }
    }
}

// The messages a new user meets first, word for word, across the programs; a file whose name looks like
// an option is named as such, and "--" passes it.
TEST(ProgramConventions, FirstMistakesAreAnsweredPlainly) {
    struct Case {
        std::string program;
        // Passed on as they stand, without split().
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;  // the whole of standard error, or its start when it ends in "..."
    };
    const std::string converter = SCENECAST_CONVERTER_SCRIPT;
    const std::vector<Case> cases = {
        {"scenecast-stitch",
         {"one.avi"},
         2,
         "scenecast-stitch: Need more than one video to stitch! (see scenecast-stitch --help)\n"},
        {"scenecast-run",
         {"one.avi"},
         2,
         "scenecast-run: Need more than one video to stitch! (see scenecast-run --help)\n"},
        {"scenecast-stitch",
         {"-left.avi", "right.avi"},
         2,
         "scenecast-stitch: The following argument was not expected: -left.avi; \"-left.avi\" is a file: put "
         "-- "
         "before file names that start with - (see scenecast-stitch --help)\n"},
        {"scenecast-track",
         {"-panorama.avi"},
         2,
         "scenecast-track: VIDEO is required; \"-panorama.avi\" is a file: put -- before file names that "
         "start "
         "with - (see scenecast-track --help)\n"},
        // After "--" the file is a file: the run goes on and finds it is no video.
        {"scenecast-track", {"--", "-panorama.avi"}, 1, "..."},
        {"json_to_pan_file.py", {"--help"}, 0, ""},
        {"json_to_pan_file.py",
         {"--frobnicate", "t.txt"},
         2,
         "json_to_pan_file.py: unrecognized arguments: --frobnicate (see json_to_pan_file.py --help)\n"},
        {"json_to_pan_file.py",
         {"-left.avi", "t.txt"},
         2,
         "json_to_pan_file.py: unrecognized arguments: -left.avi; '-left.avi' is a file, but only the last "
         "argument is read as the tracker file (see json_to_pan_file.py --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + (c.arguments.empty() ? "" : c.arguments[0]));
        // The expected messages say that a name "is a file", so files with these names have to
        // exist where the program starts. Their content is plain text, which lets the run after
        // "--" get as far as opening the video and fail there with status 1.
        testsupport::TempDirectory work;
        for (const char* file : {"-left.avi", "right.avi", "-panorama.avi", "one.avi"})
            testsupport::writeTextFile(work.file(file), "not a video");
        // The converter is a script and is started through the interpreter; the companion programs
        // replace this list with their own path on the next line.
        std::vector<std::string> argv = {"/usr/bin/python3", converter};
        if (c.program != "json_to_pan_file.py") argv = {program(c.program).path};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const testsupport::ProgramRun ran = testsupport::runProgram(work.path(), argv);
        EXPECT_EQ(ran.exitCode, c.exitCode) << ran.err;
        // The dots are cut off and the rest must be the start of the output. For "..." alone
        // nothing is left, an empty prefix matches whatever was printed, and the exit status
        // decides the case.
        if (c.err.size() >= 3 && c.err.substr(c.err.size() - 3) == "...") {
            EXPECT_EQ(ran.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << ran.err;
        } else {
            EXPECT_EQ(ran.err, c.err);
        }
        // The converter's --help is the one case here with status 0, so this looks at its help
        // text.
        if (c.exitCode == 0) {
            EXPECT_NE(ran.out.find("--dead-zone"), std::string::npos) << ran.out;
        }
    }
}

// A missing input makes OpenCV complain on its own; that stays off unless asked for.
TEST(ProgramConventions, LibraryLogsAreOffUnlessVerbose) {
    testsupport::TempDirectory work;
    // Given to both runs alike, so that their difference comes from --verbose.
    const std::vector<std::string> unset = {"OPENCV_LOG_LEVEL=", "OPENCV_FFMPEG_LOGLEVEL="};
    const std::string pan = SCENECAST_PAN_PROGRAM;
    const testsupport::ProgramRun quiet =
        testsupport::runProgram(work.path(), {pan, "missing.avi", "out.avi"}, unset);
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.err.find("OpenCV"), std::string::npos) << quiet.err;
    const testsupport::ProgramRun verbose =
        testsupport::runProgram(work.path(), {pan, "--verbose", "missing.avi", "out.avi"}, unset);
    EXPECT_EQ(verbose.exitCode, 1);
    // The counterpart of the quiet run: the same missing file does produce library output once it
    // is asked for.
    EXPECT_NE(verbose.err.find("OpenCV"), std::string::npos) << verbose.err;
}

// Long work shows frames done of total on standard error when asked, from its first line on, and leaves a
// log untouched otherwise (standard error is a file here, not a terminal); quiet, a run that goes well says
// nothing there at all.
TEST(ProgramConventions, ProgressIsShownWhenAskedAndNeverOtherwiseInALog) {
    // Holds the scenes and results for all cases, while run() starts each program elsewhere; hence
    // the full paths from work.file(). As run() cuts at spaces, this directory's path must not
    // contain any.
    testsupport::TempDirectory work;
    sample::SceneOptions scene;
    scene.frames = 12;
    ASSERT_TRUE(sample::writeSample(scene, work.file("scene")));
    // A panorama the 800x600 window fits in, for tracking and panning.
    sample::SceneOptions wide;
    wide.frames = 12;
    // This scene is needed just for its panorama.avi, so it has no camera videos.
    wide.cameras = 0;
    wide.width = 1000;
    wide.height = 620;
    ASSERT_TRUE(sample::writeSample(wide, work.file("wide")));
    const std::string cameras = work.file("scene/camera1.avi") + " " + work.file("scene/camera2.avi") + " " +
                                work.file("scene/camera3.avi");
    struct Case {
        Program program;
        std::string arguments;
        std::string finalLine;  // the last line on standard error with --progress, up to the rate
        std::string firstLine;  // the first progress line, which knows the total already
    };
    // The order matters: tracking writes lines.txt, which the panning case reads.
    const std::vector<Case> cases = {
        {program("scenecast-track"), work.file("wide/panorama.avi") + " --output " + work.file("lines.txt"),
         "Tracking: 12 / 12 frames, ", "Tracking: "},
        // The tracker lines of the case before.
        {program("scenecast-pan"),
         work.file("wide/panorama.avi") + " " + work.file("panned.avi") + " " + work.file("lines.txt"),
         "Panning: 12 / 12 frames, ", "Panning: "},
        // Calibration shows its line at once, before its first step has ended.
        {program("scenecast-stitch"), cameras, "Stitching: 12 / 12 frames, ", "Calibrating: 0 / 6 steps\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.name);
        const testsupport::ProgramRun plain = run(c.program, c.arguments);
        EXPECT_EQ(plain.exitCode, 0) << plain.err;
        // No progress line ("Stitching: 3 / 12 frames, ..."); other lines may well speak of frames.
        const std::string progress = c.finalLine.substr(0, c.finalLine.find(' ') + 1);
        // The text looked for is the final line cut after its first space: "Tracking: 12 / 12
        // frames, " becomes "Tracking: ".
        EXPECT_EQ(plain.err.find(progress), std::string::npos) << plain.err;

        const testsupport::ProgramRun shown = run(c.program, "--progress " + c.arguments);
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        // The search starts at size - 2 to step over the newline that ends the text. For "a\nb\n"
        // it finds index 1, and the last line starts at 2. With a single line rfind gives npos,
        // and adding 1 makes that 0, the start of the text.
        const std::string lastLine = shown.err.substr(shown.err.rfind('\n', shown.err.size() - 2) + 1);
        EXPECT_EQ(lastLine.rfind(c.finalLine, 0), 0u) << shown.err;
        EXPECT_EQ(shown.err.find('\r'), std::string::npos) << "a log gets whole lines";
        EXPECT_NE(shown.err.find(c.firstLine), std::string::npos) << shown.err;
        // Every progress line, the first ones too, knows its total.
        std::istringstream lines(shown.err);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t colon = line.find(": ");
            // A progress line is one word, a colon, a space and a digit. In "Stitching: 3 / 12
            // frames" the first space comes right after the colon. A line with a space before its
            // colon is some other message. The length is tested before the character is read, and
            // the cast is needed because isdigit is undefined for negative values.
            const bool progressLine = colon != std::string::npos && colon + 2 < line.size() &&
                                      std::isdigit(static_cast<unsigned char>(line[colon + 2])) &&
                                      line.find(' ') > colon;
            if (progressLine) {
                EXPECT_NE(line.find(" / "), std::string::npos) << "no total in: " << line;
            }
        }

        // Both options are given together, and --quiet must win.
        const testsupport::ProgramRun quiet = run(c.program, "--quiet --progress " + c.arguments);
        EXPECT_EQ(quiet.exitCode, 0);
        EXPECT_EQ(quiet.err, "");
    }
}

}  // namespace
