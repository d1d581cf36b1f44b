// Setting the level of the MPEG-4 stream in an AVI that OpenCV's writer made: the level readers find, the
// pictures unchanged, other containers left alone, damaged files refused.
#include "common/avi_mpeg4_level.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "media_tools.h"
#include "temp_directory.h"
#include "video_frames.h"

namespace {

using testsupport::TempDirectory;

// 30 frames at 25 fps: the writer puts a key frame, and with it a sequence header, every 12 frames.
void writeClip(const std::string& path) {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'P', '4', 'S'), 25, cv::Size(96, 64), true);
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(writer.isOpened());
    cv::Mat frame(64, 96, CV_8UC3);
    for (int k = 0; k < 30; ++k) {
        frame.setTo(cv::Scalar(40, 90, 140));
        // The disc moves 2 pixels a frame, from x = 10 to 68, so no two pictures are drawn alike
        // and a lost or swapped one would show in the comparison.
        cv::circle(frame, cv::Point(10 + 2 * k, 32), 8, cv::Scalar(250, 250, 250), cv::FILLED);
        writer.write(frame);
    }
}

std::string probedLevel(const std::string& path) {
    const std::vector<std::string> lines = testsupport::outputLines(testsupport::runTool(
        "ffprobe", {"-v", "error", "-show_entries", "stream=level", "-of", "csv=p=0", path}));
    // An empty result makes the caller's comparison fail, where front() on an empty list would be
    // undefined.
    return lines.empty() ? "" : lines.front();
}

TEST(AviMpeg4Level, EverySequenceHeaderStatesTheLevelAndThePicturesStayTheSame) {
    TempDirectory directory;
    const std::string path = directory.file("out.avi");
    writeClip(path);
    // Fixes the starting point: the 3 found later can then only come from the call under test.
    ASSERT_EQ(probedLevel(path), "1");
    const std::vector<cv::Mat> before = testsupport::readAllFrames(path);
    const auto size = std::filesystem::file_size(path);

    std::string error;
    // The expected 3 is the number of headers, not the level passed in: with one every 12 frames,
    // 30 frames have them at 0, 12 and 24.
    EXPECT_EQ(signalMpeg4LevelInAvi(path, 3, error), 3) << error;
    EXPECT_EQ(probedLevel(path), "3");
    EXPECT_EQ(std::filesystem::file_size(path), size);
    const std::vector<cv::Mat> after = testsupport::readAllFrames(path);
    ASSERT_EQ(after.size(), before.size());
    // NORM_INF is the largest difference of any channel value, so 0 means identical pictures.
    for (size_t k = 0; k < after.size(); ++k) EXPECT_EQ(cv::norm(after[k], before[k], cv::NORM_INF), 0) << k;
}

TEST(AviMpeg4Level, OtherContainersAreLeftAloneAndDamagedOrMissingFilesAreNamed) {
    TempDirectory directory;
    std::string error;
    testsupport::writeTextFile(directory.file("notes.avi"), "not a video at all, only words");
    // Plain text under an .avi name: the content decides, and 0 says nothing was changed.
    EXPECT_EQ(signalMpeg4LevelInAvi(directory.file("notes.avi"), 6, error), 0);

    const std::string cut = directory.file("cut.avi");
    writeClip(cut);
    // Half the file keeps the start of a real AVI but loses its end, so it must be refused as
    // damaged rather than passed over like the text above.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    EXPECT_EQ(signalMpeg4LevelInAvi(cut, 6, error), -1);
    EXPECT_NE(error.find(cut), std::string::npos) << error;

    EXPECT_EQ(signalMpeg4LevelInAvi(directory.file("missing.avi"), 6, error), -1);
    // error still held the cut file's message before this call, so finding the new name shows that
    // it was replaced.
    EXPECT_NE(error.find("missing.avi"), std::string::npos) << error;
}

}  // namespace
