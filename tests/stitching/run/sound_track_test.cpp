/*
 * Small clips made with ffmpeg, a test picture with a tone, are read back through readSoundTrack
 * and checked for length, level and start time. A file without usable sound is expected to report
 * its problem as text in the returned track.
 */
#include "stitching/run/sound_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media_tools.h"
#include "temp_directory.h"

namespace {

using testsupport::TempDirectory;

// Sums in double to keep precision over thousands of samples; an empty track gives 0 instead of a
// division by zero.
double rootMeanSquare(const std::vector<float>& samples) {
    double sum = 0;
    for (float sample : samples) sum += static_cast<double>(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

TEST(SoundTrack, ReadsTheFirstSecondsAsOneChannelPlacedOnTheVideosTimeLine) {
    TempDirectory dir;
    const std::vector<std::string> picture{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2"};
    // A 440 Hz tone at FFmpeg's default amplitude of 1/8, whose mean square is half that squared.
    const std::vector<std::string> tone{"-f", "lavfi", "-i",
                                        "sine=frequency=440:sample_rate=44100:duration=2"};
    struct Case {
        std::string name, file;
        std::vector<std::string> sources, options;
        std::string problem;
        double startSeconds;
    };
    const std::vector<Case> cases = {
        {"stereo at 44.1 kHz", "stereo.mkv", {}, {"-ac", "2"}, "", 0},
        {"sound that starts after the picture", "late.mkv", {"-itsoffset", "0.4"}, {}, "", 0.4},
        {"no sound", "mute.avi", {}, {"-an"}, "has no sound", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters to ffmpeg: -itsoffset applies to the input that follows it, so
        // `sources` goes between picture and tone and delays the tone alone, while `options`
        // follows both inputs to act on the output.
        std::vector<std::string> arguments{"-loglevel", "error", "-y"};
        arguments.insert(arguments.end(), picture.begin(), picture.end());
        arguments.insert(arguments.end(), c.sources.begin(), c.sources.end());
        arguments.insert(arguments.end(), tone.begin(), tone.end());
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"-c:v", "mpeg4", dir.file(c.file)});
        ASSERT_EQ(testsupport::runTool("ffmpeg", arguments).exitCode, 0);

        const SoundTrack track = readSoundTrack(dir.file(c.file), 1, 8000);
        EXPECT_EQ(track.problem, c.problem);
        // A track with a problem must hold no samples, and its other fields are not checked.
        if (!c.problem.empty()) {
            EXPECT_TRUE(track.samples.empty());
            continue;
        }
        EXPECT_EQ(track.sampleRate, 8000);
        EXPECT_EQ(track.samples.size(), 8000u);  // one second asked of two
        EXPECT_NEAR(track.startSeconds, c.startSeconds, 0.01);
        // About 0.088; a mixdown that added the two equal channels instead of averaging them would
        // double it and fail.
        EXPECT_NEAR(rootMeanSquare(track.samples), 0.125 / std::sqrt(2.0), 0.01);
    }
    testsupport::writeTextFile(dir.file("notes.txt"), "not a video\n");
    // rfind from position 0 matches only at the start, so the reason after the prefix may vary.
    EXPECT_EQ(readSoundTrack(dir.file("notes.txt"), 1, 8000).problem.rfind("cannot be opened: ", 0), 0u);
}

}  // namespace
