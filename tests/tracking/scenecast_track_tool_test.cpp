// The scenecast-track program as a user runs it: arguments, exit statuses, messages and its output file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "damaged_media.h"
#include "program_run.h"
#include "small_file_system.h"
#include "temp_directory.h"
#include "test_clips.h"

namespace {

// scenecast-track run in directory with its arguments and these changes to the environment.
testsupport::ProgramRun track(const std::string& directory, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment = {}) {
    // Callers pass what a user types after the program name; the program's path, a macro set by
    // the build, goes in front as the first argument.
    std::vector<std::string> argv = {SCENECAST_TRACK_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testsupport::runProgram(directory, argv, environment);
}

// Each row runs the program once in the same directory and checks three things: the exit status,
// that the message is on the expected stream, and that the other stream does not carry it too.
TEST(ScenecastTrack, ExitStatusAndMessageSayHowTheRunEnded) {
    const std::string directory = test_clips::freshDirectory("program");
    ASSERT_TRUE(test_clips::MovingSubject().write(directory + "/clip.avi", 12));
    const std::vector<std::string> offscreen = {"QT_QPA_PLATFORM=offscreen"};
    // The two rows using this differ in --show: with it the run must fail with status 1, without
    // it the same clip is tracked to the end. A display is a condition for the windows, not for
    // tracking.
    const std::vector<std::string> noDisplay = {"QT_QPA_PLATFORM", "DISPLAY=:4242"};
    struct Case {
        std::vector<std::string> environment;
        std::vector<std::string> arguments;
        int status;
        std::string message;
        bool onStandardError;  // an error naming a file; the stage's own lines are on standard output
    };
    const Case cases[] = {
        {offscreen, {"missing.avi"}, 1, "Failed to load video", false},
        {offscreen,
         {"clip.avi", "--output", "no-such-dir/out.txt"},
         1,
         "Cannot create the tracker output file no-such-dir/out.txt",
         true},
        {noDisplay, {"clip.avi", "--show"}, 1, "Cannot show the tracking windows", true},
        {noDisplay, {"clip.avi"}, 0, "Frames Processed: 11", false},
        {offscreen, {"--show", "clip.avi", "--output", "shown.txt"}, 0, "Frames Processed: 11", false},
    };
    for (const Case& c : cases) {
        const testsupport::ProgramRun run = track(directory, c.arguments, c.environment);
        EXPECT_EQ(run.exitCode, c.status) << c.arguments.front() << "\n" << run.out;
        // Picking the pair of streams once lets the same two checks serve both kinds of row: the
        // message must be found in the first and be absent from the second.
        const std::string& stream = c.onStandardError ? run.err : run.out;
        const std::string& other = c.onStandardError ? run.out : run.err;
        EXPECT_NE(stream.find(c.message), std::string::npos) << c.arguments.front() << "\n" << stream;
        EXPECT_EQ(other.find(c.message), std::string::npos) << c.arguments.front() << "\n" << other;
    }
    // The last row wrote this file from 12 frames. A run gives three lines fewer than the clip has
    // frames, so 9 lines, numbered 2 to 10; windows being shown must not change that.
    EXPECT_EQ(test_clips::readLines(directory + "/shown.txt").size(), 9u);
}

TEST(ScenecastTrack, ReplacesAnExistingOutputFile) {
    const std::string directory = test_clips::freshDirectory("replace");
    ASSERT_TRUE(test_clips::MovingSubject().write(directory + "/clip.avi", 6));
    {
        // The old file is deliberately longer than the new result, 50 lines against 3, so
        // overwriting its start without dropping the rest would show in the line count. The inner
        // scope closes the stream, which puts the text on disk before the program starts.
        std::ofstream old(directory + "/tracking_output.txt");
        for (int i = 0; i < 50; ++i) old << "999 1 1\n";
    }
    ASSERT_EQ(track(directory, {"clip.avi"}).exitCode, 0);
    const auto lines = test_clips::readLines(directory + "/tracking_output.txt");
    // Six frames give 6 - 3 = 3 lines, numbered 2, 3 and 4. The check is fatal because the next
    // two index into the lines.
    ASSERT_EQ(lines.size(), 3u);
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test. The blank after the number keeps "2 " from accepting a line numbered 20.
    EXPECT_EQ(lines[0].rfind("2 ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("4 ", 0), 0u);
}

// A marker for output that must survive a failed run. It does not start with a frame number, so
// expectNumberedFromTwo also rejects it where the run should have replaced it.
const char* const kPreviousOutput = "lines of an earlier run\n";

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before a program is started on it. A file already there is truncated.
void writePreviousOutput(const std::string& path) { std::ofstream(path) << kPreviousOutput; }

// Every line "N X Y" or "N - -", numbered 2, 3, 4, ... without a gap: what a run that stopped early wrote is
// a true prefix of what a whole run writes.
void expectNumberedFromTwo(const std::vector<std::string>& lines) {
    // Index 0 must start with "2 ", index 5 with "7 ". An empty list passes, so callers that need
    // lines check the count themselves. A mismatch leaves this helper at once, but the calling
    // test goes on.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].rfind(std::to_string(i + 2) + " ", 0), 0u) << "line " << i << ": " << lines[i];
    }
}

// Nothing the run wrote aside is left in the directory.
void expectOnlyFiles(const std::string& directory, std::vector<std::string> names) {
    // Names starting with a dot are listed too, so a temporary file left behind makes the
    // comparison fail.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        found.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so both lists are sorted before they are
    // compared. The expected names came in by value, which leaves the caller's list alone.
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
}

// A line of the regions file, "N COUNT X Y W H F ...".
struct RegionsLine {
    // Stays -1 for an empty text, a number no tracker line carries, so the comparison of frame
    // numbers fails for it.
    int frame = -1;
    std::vector<cv::Rect> boxes;
    // Runs parallel to boxes: entry i is the flag of box i, 1 for the followed region and 0 for
    // another mover.
    std::vector<int> followed;
};

// The COUNT read from the text decides how many groups of five numbers are taken. A malformed line
// is reported as a test failure, yet what was read is still returned.
RegionsLine parseRegions(const std::string& text) {
    std::istringstream fields(text);
    RegionsLine line;
    std::size_t count = 0;
    fields >> line.frame >> count;
    for (std::size_t i = 0; i < count; ++i) {
        cv::Rect box;
        int flag = -1;
        fields >> box.x >> box.y >> box.width >> box.height >> flag;
        line.boxes.push_back(box);
        line.followed.push_back(flag);
    }
    std::string rest;
    // Catches both directions of a wrong COUNT. With too few numbers the stream has already
    // failed; with too many, a further word can still be read. For "8 1 105 40 30 30 0" exactly
    // five numbers must follow the 1.
    EXPECT_TRUE(fields && !(fields >> rest)) << "not COUNT regions: " << text;
    return line;
}

// The regions file beside a tracker file: its header, then one line per tracker line with the same frame
// number, and the followed region exactly on the lines with a point, at that point (the box's centre
// column, a third of the way down).
std::vector<RegionsLine> expectRegionsAlignedWithLines(const std::string& trackerPath,
                                                       const std::string& regionsPath) {
    const auto lines = test_clips::readLines(trackerPath);
    const auto regionLines = test_clips::readLines(regionsPath);
    EXPECT_EQ(regionLines.size(), lines.size() + 1);
    // The loop below pairs line i with regions line i + 1, so unequal lengths would index past the
    // end. The empty result makes a caller's loop do nothing, which is why callers that use the
    // result also check how much they got.
    if (regionLines.size() != lines.size() + 1) return {};
    EXPECT_EQ(regionLines[0],
              "# scenecast tracking regions 1: FRAME COUNT then COUNT times X Y W H FOLLOWED");
    std::vector<RegionsLine> parsed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const RegionsLine regions = parseRegions(regionLines[i + 1]);
        std::istringstream point(lines[i]);
        int frame = 0;
        // Read as text because a line without a detection has "-" in both places, which would not
        // parse as a number.
        std::string x, y;
        point >> frame >> x >> y;
        EXPECT_EQ(regions.frame, frame) << regionLines[i + 1];
        const auto followed = std::find(regions.followed.begin(), regions.followed.end(), 1);
        // A line with a point needs exactly one followed region and a line with "- -" needs none;
        // two flagged regions fail as well.
        EXPECT_EQ(std::count(regions.followed.begin(), regions.followed.end(), 1), x == "-" ? 0 : 1)
            << lines[i] << " | " << regionLines[i + 1];
        // A missing flag was reported just above; without this guard the end iterator would index
        // past the boxes.
        if (x != "-" && followed != regions.followed.end()) {
            const cv::Rect& box = regions.boxes[followed - regions.followed.begin()];
            // For a box 100 50 40 100 the point must be "120 83": 100 + 40 / 2, and 50 + 100 / 3
            // rounded down. Comparing as text also holds the tracker file to plain whole numbers.
            EXPECT_EQ(std::to_string(box.x + box.width / 2) + " " + std::to_string(box.y + box.height / 3),
                      x + " " + y)
                << regionLines[i + 1];
        }
        parsed.push_back(regions);
    }
    return parsed;
}

// Two textured movers on a plain, slightly textured ground: a larger one walking right along the top and a
// smaller one walking left along the bottom; they never meet. The frame is large enough for the background
// detector to work on it shrunk.
struct TwoMovers {
    cv::Size size{640, 360};
    // The rows covered are 50 to 179, while the smaller mover starts at row 230, so the two stay
    // apart at any frame. The box must lie inside the image for frame() to cut it out: 60 + 8 *
    // frame + 80 stays within 640 up to frame 62.
    cv::Rect large(int frame) const { return {60 + 8 * frame, 50, 80, 130}; }
    cv::Rect small(int frame) const { return {500 - 6 * frame, 230, 48, 76}; }

    cv::Mat frame(int index) const {
        cv::Mat image(size, CV_8UC3);
        // The generators are seeded afresh with fixed numbers on each call, so ground and texture
        // are the same in every frame and the movers' positions are what changes. The upper bound
        // is exclusive: the ground lies between 100 and 115.
        cv::RNG(3).fill(image, cv::RNG::UNIFORM, 100, 116);
        cv::Mat pattern(large(0).size(), CV_8UC3);
        cv::RNG(5).fill(pattern, cv::RNG::UNIFORM, 0, 255);
        cv::GaussianBlur(pattern, pattern, cv::Size(3, 3), 0);
        pattern.copyTo(image(large(index)));
        // The smaller mover wears the top left 48 x 76 corner of the larger one's 80 x 130
        // texture, so it must not be made larger than that in either direction.
        pattern(cv::Rect(cv::Point(0, 0), small(index).size())).copyTo(image(small(index)));
        return image;
    }
};

// Runs the program with each detector on a clip of its own and checks the regions file against the
// tracker file through expectRegionsAlignedWithLines. For the second clip the found boxes are also
// compared with the positions they were drawn at.
TEST(ScenecastTrack, TheRegionsFileHoldsEveryMoverBesideTheFollowedOneFrameByFrame) {
    const std::string directory = test_clips::freshDirectory("regions");
    const TwoMovers movers;
    const int frames = 24;
    ASSERT_TRUE(test_clips::writeClip(directory + "/two.avi", frames, movers.size,
                                      [&](int frame) { return movers.frame(frame); }));
    ASSERT_TRUE(test_clips::MovingSubject().write(directory + "/one.avi", 16));

    // The differencing detector keeps one region, its detection.
    ASSERT_EQ(track(directory, {"one.avi", "--output", "one.txt", "--detector", "differencing"}).exitCode, 0);
    int detected = 0;
    for (const RegionsLine& line :
         expectRegionsAlignedWithLines(directory + "/one.txt", directory + "/one.regions.txt")) {
        EXPECT_LE(line.boxes.size(), 1u);
        detected += static_cast<int>(line.boxes.size());
    }
    // The 16 frames give 13 lines. Requiring more than 5 detections also fails the test when the
    // helper returned nothing because the files did not line up, since the loop would then have
    // checked no line.
    EXPECT_GT(detected, 5);

    // The background detector, the default, follows the larger mover and hands the smaller one on beside it.
    const testsupport::ProgramRun run = track(directory, {"two.avi"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto regions = expectRegionsAlignedWithLines(directory + "/tracking_output.txt",
                                                       directory + "/tracking_output.regions.txt");
    ASSERT_EQ(regions.size(), static_cast<std::size_t>(frames - 3));
    // A region covers its mover and a little trail of foreground behind it, nothing of the other mover.
    const auto near = [](const cv::Rect& found, const cv::Rect& truth) {
        // The first half asks for at least 80% of the mover, the second limits the excess. For the
        // larger mover, 80 * 130 = 10400 pixels, the overlap must reach 8320 and the found box may
        // not exceed 20800.
        return (found & truth).area() >= 0.8 * truth.area() && found.area() <= 2 * truth.area();
    };
    // Counts the lines with two regions, one of them followed. The loop passes over the others, so
    // without the minimum checked at the end a run that never found both movers would pass. That
    // minimum is 24 - 3 - 4 = 17 of the 21 lines.
    int followedLarge = 0;
    for (const RegionsLine& line : regions) {
        // Line k is video frame k + 1.
        const int frame = line.frame + 1;
        const auto followed =
            std::find(line.followed.begin(), line.followed.end(), 1) - line.followed.begin();
        // The size is tested first, so an offset of 2 can only mean that no flag was found. After
        // this line followed is 0 or 1, and 1 - followed is the other region.
        if (line.boxes.size() != 2 || followed == 2) continue;
        EXPECT_TRUE(near(line.boxes[followed], movers.large(frame)))
            << "frame " << frame << ": followed " << line.boxes[followed];
        EXPECT_TRUE(near(line.boxes[1 - followed], movers.small(frame)))
            << "frame " << frame << ": other " << line.boxes[1 - followed];
        ++followedLarge;
    }
    // The model learns the scene for two frames and takes a subject on after three.
    EXPECT_GE(followedLarge, frames - 3 - 4);
}

// The runs share one directory and their order matters: the first has no tracking.ini, the later
// ones all read the file written in between.
TEST(ScenecastTrack, SettingsComeFromTrackingIniThenFromTheOptions) {
    const std::string directory = test_clips::freshDirectory("settings");
    ASSERT_TRUE(test_clips::MovingSubject().write(directory + "/clip.avi", 12));
    const auto detections = [&](const std::string& output) {
        int found = 0;
        for (const std::string& line : test_clips::readLines(directory + "/" + output)) {
            // Adds 1 for a line with a position and 0 for one ending in "- -".
            found += line.find(" - -") == std::string::npos;
        }
        return found;
    };
    // The trackbar values tune the differencing chain, which the file chooses in the later runs.
    ASSERT_EQ(track(directory, {"clip.avi", "--output", "plain.txt", "--detector", "differencing"}).exitCode,
              0);
    // Most of the 9 lines must carry a position first; otherwise the zero expected from the file's
    // settings would prove nothing.
    ASSERT_GT(detections("plain.txt"), 5);

    // A box can never exceed the whole frame: the file's MinArea turns every detection off.
    std::ofstream(directory + "/tracking.ini") << "Detector = differencing\nMinArea = 100\nMaxArea = 100\n";
    const testsupport::ProgramRun fromFile = track(directory, {"clip.avi", "--output", "file.txt"});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_EQ(detections("file.txt"), 0);
    EXPECT_NE(fromFile.err.find("Setting MinArea to: 100."), std::string::npos) << fromFile.err;

    // Both limits are given because the file sets both. The detector still comes from the file, so
    // equal lines show that the two options displaced the file's values and that the rest of the
    // run is the same as the plain one.
    const testsupport::ProgramRun overridden =
        track(directory, {"clip.avi", "--min-area", "5", "--output", "option.txt", "--max-area", "15"});
    EXPECT_EQ(overridden.exitCode, 0) << overridden.err;
    EXPECT_EQ(test_clips::readLines(directory + "/option.txt"),
              test_clips::readLines(directory + "/plain.txt"));

    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Three rows have a value that is refused by itself. In the last, 50 and 10 are each
    // acceptable and only the pair is not, so the limits have to be compared after all options are
    // read. Status 2 keeps such refusals apart from the 1 of a failed run.
    const Case refused[] = {
        {{"clip.avi", "--min-area", "101"}, "--min-area 101: Invalid value for MinArea"},
        {{"clip.avi", "--threshold", "six"}, "--threshold six: Invalid value for ThresholdSensitivity"},
        {{"clip.avi", "--detector", "magic"}, "--detector magic: Unknown value for Detector"},
        {{"clip.avi", "--min-area", "50", "--max-area", "10"}, "MinArea 50 is above MaxArea 10"},
    };
    for (const Case& c : refused) {
        const testsupport::ProgramRun run = track(directory, c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// The table separates three outcomes: 0 for a whole result, 1 when there is nothing to track and
// the earlier output stays, and 4 when part of the clip was tracked and the shorter result
// replaces it.
TEST(ScenecastTrack, MediaThatIsNotWhatItSeemsIsReportedAndNeverPassesForAWholeResult) {
    const std::string directory = test_clips::freshDirectory("media");
    const int frames = 40;
    ASSERT_TRUE(test_clips::MovingSubject().write(directory + "/good.avi", frames));
    testsupport::writeCutCopy(directory + "/good.avi", directory + "/cut.avi", 0.5);
    testsupport::writeCopyWithDamagedFrame(directory + "/good.avi", directory + "/damaged.avi", 20);
    ASSERT_TRUE(test_clips::writeClip(directory + "/empty.avi", 0, {320, 240}, {}));
    testsupport::writeRandomBytes(directory + "/random.avi", 50000);
    testsupport::writePng(directory + "/picture.mp4", test_clips::subjectFrame({320, 240}, {100, 80}, 72));
    struct Case {
        std::string video;
        int status;
        std::string message;  // on standard error
        bool replacesOutput;
    };
    const Case cases[] = {
        {"good.avi", 0, "", true},
        {"missing.avi", 1, "missing.avi: cannot be opened as a video", false},
        {"random.avi", 1, "random.avi: cannot be opened as a video", false},
        {"empty.avi", 1, "empty.avi: opens, but no frame can be read from it", false},
        {"picture.mp4", 1, "picture.mp4: only 1 frame(s) can be read; tracking needs at least 3", false},
        {"cut.avi", 4, "of the 40 frames its container gives can be read", true},
        {"damaged.avi", 4, "from frame 20 (counted from 0) on, frames are missing", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video);
        // Both files are reset before each row, so the result of the row before cannot pass for
        // the output of this one.
        writePreviousOutput(directory + "/tracking_output.txt");
        writePreviousOutput(directory + "/tracking_output.regions.txt");
        const testsupport::ProgramRun run = track(directory, {c.video});
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        const auto lines = test_clips::readLines(directory + "/tracking_output.txt");
        if (!c.replacesOutput) {
            EXPECT_EQ(testsupport::readTextFile(directory + "/tracking_output.txt"), kPreviousOutput);
            EXPECT_EQ(testsupport::readTextFile(directory + "/tracking_output.regions.txt"), kPreviousOutput);
            continue;
        }
        // Also proves the replacement: the earlier text would fail on its first line.
        expectNumberedFromTwo(lines);
        expectRegionsAlignedWithLines(directory + "/tracking_output.txt",
                                      directory + "/tracking_output.regions.txt");
        if (c.status == 0) {
            // 40 frames give 37 lines, numbered 2 to 38; the cut and the damaged clip must stay
            // below that count.
            EXPECT_EQ(lines.size(), static_cast<std::size_t>(frames - 3));
        } else {
            EXPECT_LT(lines.size(), static_cast<std::size_t>(frames - 3));
        }
    }
    // Checked once after the whole table, so a temporary file left by any of the seven runs is
    // found here.
    expectOnlyFiles(directory, {"good.avi", "cut.avi", "damaged.avi", "empty.avi", "random.avi",
                                "picture.mp4", "tracking_output.txt", "tracking_output.regions.txt"});
}

TEST(ScenecastTrack, AFullDiskFailsTheRunAndKeepsThePreviousOutput) {
    testsupport::SmallFileSystem disk(8);
    if (!disk.available()) GTEST_SKIP() << "mounting a small file system needs root";
    // The clip lies in an ordinary directory; the outputs alone go to the small file system, so it
    // is writing them that runs out of room.
    const std::string directory = test_clips::freshDirectory("full");
    // About 10 bytes a line: well past the one free page of the file system.
    ASSERT_TRUE(test_clips::MovingSubject().write(directory + "/clip.avi", 800));
    writePreviousOutput(disk.file("tracking_output.txt"));
    writePreviousOutput(disk.file("tracking_output.regions.txt"));

    const testsupport::ProgramRun run =
        track(directory, {"clip.avi", "--output", disk.file("tracking_output.txt")});
    EXPECT_EQ(run.exitCode, 1);
    // Whichever of the two files met the full disk first is named.
    const std::regex failure("cannot write the tracker output file " + disk.file("tracking_output") +
                             "(\\.regions)?\\.txt: No space left on device");
    // The optional group accepts either the tracker file or its regions file, since both are
    // written during the run and either can be the one that fails.
    EXPECT_TRUE(std::regex_search(run.err, failure)) << run.err;
    EXPECT_EQ(testsupport::readTextFile(disk.file("tracking_output.txt")), kPreviousOutput);
    EXPECT_EQ(testsupport::readTextFile(disk.file("tracking_output.regions.txt")), kPreviousOutput);
    expectOnlyFiles(disk.path(), {"tracking_output.txt", "tracking_output.regions.txt"});
}

// Lines written into a file that someone removes reach no one: the run fails and says so.
TEST(ScenecastTrack, AnOutputRemovedDuringTheRunFailsIt) {
    const std::string directory = test_clips::freshDirectory("removed");
    // The clip is long so that the run is still writing when its files are taken away.
    ASSERT_TRUE(test_clips::MovingSubject().write(directory + "/clip.avi", 1500));
    for (const bool wholeDirectory : {false, true}) {
        SCOPED_TRACE(wholeDirectory ? "the directory" : "the file being written");
        const std::string out = directory + "/out";
        std::filesystem::create_directories(out);
        writePreviousOutput(out + "/lines.txt");
        testsupport::RunningProgram program(
            directory, {SCENECAST_TRACK_PROGRAM, "clip.avi", "--output", "out/lines.txt"});
        // Removing anything earlier could come before the output files exist; this message shows
        // that tracking is under way.
        ASSERT_TRUE(program.waitForOutput("Detected", 120));
        // The files being written are those whose names start with a dot. The earlier lines.txt is
        // left alone, so its text can be compared after the run.
        for (const auto& entry : std::filesystem::directory_iterator(out))
            if (entry.path().filename().string()[0] == '.') std::filesystem::remove(entry.path());
        if (wholeDirectory) std::filesystem::remove_all(out);
        const testsupport::ProgramRun run = program.finish();
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // The text stops before the extension, so it fits the message for lines.txt as well as the
        // one for lines.regions.txt.
        EXPECT_NE(run.err.find("was removed during the run; out/lines"), std::string::npos) << run.err;
        if (!wholeDirectory) {
            // No regions file may appear either: a run that lost its output must not deliver half
            // of the pair.
            expectOnlyFiles(out, {"lines.txt"});
            EXPECT_EQ(testsupport::readTextFile(out + "/lines.txt"), kPreviousOutput);
        }
        std::filesystem::remove_all(out);
    }
}

TEST(ScenecastTrack, ASignalStopsTheRunWithEveryLineSoFarWritten) {
    const std::string directory = test_clips::freshDirectory("signal");
    const int frames = 1500;
    ASSERT_TRUE(test_clips::MovingSubject().write(directory + "/clip.avi", frames));
    // The statuses follow the shell's convention of 128 plus the signal number: 128 + 2 for SIGINT
    // and 128 + 15 for SIGTERM. The second round starts with the first one's output in place and
    // has to replace it.
    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [signal, status] : signals) {
        SCOPED_TRACE(signal);
        testsupport::RunningProgram program(directory, {SCENECAST_TRACK_PROGRAM, "clip.avi"});
        ASSERT_TRUE(program.waitForOutput("Detected", 120));
        program.sendSignal(signal);
        const testsupport::ProgramRun run = program.finish();

        EXPECT_EQ(run.exitCode, status) << run.err;
        const auto lines = test_clips::readLines(directory + "/tracking_output.txt");
        expectNumberedFromTwo(lines);
        // A run to the end would write 1497 lines; reaching that would mean the signal came too
        // late or was ignored, and the other checks would say nothing about stopping.
        EXPECT_LT(lines.size(), static_cast<std::size_t>(frames - 3)) << "the run was not stopped";
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        // The count in the message is compared with the lines really in the file, so a line
        // reported but not written out fails here.
        EXPECT_NE(run.err.find("stopped by " + name + "; " + std::to_string(lines.size()) +
                               " tracker lines written to tracking_output.txt"),
                  std::string::npos)
            << run.err;
        expectRegionsAlignedWithLines(directory + "/tracking_output.txt",
                                      directory + "/tracking_output.regions.txt");
        expectOnlyFiles(directory, {"clip.avi", "tracking_output.txt", "tracking_output.regions.txt"});
    }
}

}  // namespace

namespace {

// The trackbars are bound through their callbacks: even with OpenCV's own warnings on, a run with the
// operator windows gets none about value pointers.
TEST(ScenecastTrack, OperatorWindowsRaiseNoDeprecationWarnings) {
    const std::string directory = test_clips::freshDirectory("deprecation");
    ASSERT_TRUE(test_clips::MovingSubject().write(directory + "/clip.avi", 6));
    const testsupport::ProgramRun run =
        testsupport::runProgram(directory, {SCENECAST_TRACK_PROGRAM, "clip.avi", "--show", "--verbose"},
                                {"OPENCV_LOG_LEVEL=INFO", "QT_QPA_PLATFORM=offscreen"});
    // Without this a run that ended before creating its windows would pass the next check, having
    // had no occasion to warn.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("deprecated"), std::string::npos) << run.err;
}

}  // namespace
