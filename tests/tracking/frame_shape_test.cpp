// Its own test program: the video back ends are chosen once per process, and this test needs the image
// sequence reader rather than FFmpeg, which would rescale every frame to the first frame's size.
#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "test_clips.h"
#include "tracking/Tracking.h"

namespace {

// `pattern` is the printf-style name the reader expands to the numbered images; `directory` also
// receives the tracker's output.
struct Sequence {
    std::string pattern;
    std::string directory;
};

// Writes `count` frames numbered from 0, with the subject at the same place in each. Only frame
// `oddFrame` has another size, so no motion interferes with what the test looks at.
Sequence writeSequence(const std::string& name, int count, int oddFrame, cv::Size oddSize) {
    Sequence sequence{"", test_clips::freshDirectory(name)};
    for (int k = 0; k < count; ++k) {
        cv::Mat frame = test_clips::subjectFrame(k == oddFrame ? oddSize : cv::Size(160, 120), {10, 10}, 40);
        cv::imwrite(sequence.directory + cv::format("/frame_%03d.png", k), frame);
    }
    sequence.pattern = sequence.directory + "/frame_%03d.png";
    return sequence;
}

TEST(Tracking, FrameOfAnotherSizeEndsTheRunWithAMessage) {
    // OpenCV leaves out a back end whose priority is 0. Both must be set before the process opens
    // its first video.
    test_clips::ScopedEnvironment noFfmpeg("OPENCV_VIDEOIO_PRIORITY_FFMPEG", "0");
    test_clips::ScopedEnvironment noGstreamer("OPENCV_VIDEOIO_PRIORITY_GSTREAMER", "0");
    struct Case {
        const char* what;
        int oddFrame;
        cv::Size oddSize;
        std::vector<std::string> lines;
        const char* message;
    };
    const Case cases[] = {
        {"smaller frame in the loop", 6, {80, 60}, {"2 - -", "3 - -", "4 - -"}, "Frame 6 of "},
        {"smaller frame at the start", 1, {80, 60}, {}, "Frame 1 of "},
    };
    for (const Case& c : cases) {
        // The odd frame's number doubles as the directory name, which keeps the cases apart.
        const Sequence sequence = writeSequence(std::to_string(c.oddFrame), 8, c.oddFrame, c.oddSize);
        const std::string outputPath = sequence.directory + "/tracking_output.txt";
        std::ofstream output(outputPath);
        Tracking tracking(sequence.pattern, &output, false);
        // GoogleTest allows one capture per stream at a time, so both are fetched again before the
        // next round starts.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = tracking.track();
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string console = testing::internal::GetCapturedStdout();
        // Closing writes out what is still buffered before the file is read back.
        output.close();
        EXPECT_EQ(status, -1) << c.what;
        EXPECT_EQ(test_clips::readLines(outputPath), c.lines) << c.what;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.what << ":\n" << errors;
        EXPECT_NE(errors.find("80x60"), std::string::npos) << c.what << ":\n" << errors;
        EXPECT_EQ(console.find("Tracking complete"), std::string::npos) << c.what;
    }
}

}  // namespace
