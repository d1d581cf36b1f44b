// The stitcher's own reader of a camera: OpenCV's pictures to the byte, and what OpenCV hides of each frame.
#include "stitching/run/camera_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "damaged_media.h"
#include "media_tools.h"
#include "temp_directory.h"

namespace {

using testsupport::TempDirectory;

// A flat colour a frame, so the conversions' rounding shows, with detail to turn and cut.
void writeMotionJpeg(const std::string& path, cv::Size size, int frames) {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, size, true);
    ASSERT_TRUE(writer.isOpened()) << path;
    for (int k = 0; k < frames; ++k) {
        cv::Mat frame(size, CV_8UC3, cv::Scalar(20 + 9 * k, 200 - 7 * k, 90));
        cv::rectangle(frame, {size.width / 5, size.height / 4, size.width / 3, size.height / 6},
                      cv::Scalar(250, 10, 130 + k), cv::FILLED);
        writer << frame;
    }
}

void ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const testsupport::ProgramRun run = testsupport::runTool("ffmpeg", all);
    ASSERT_EQ(run.exitCode, 0) << run.err;
}

struct Read {
    std::vector<cv::Mat> frames;
    std::vector<CameraFrame> info;
    int packets = 0;
};

Read readAll(const std::string& path) {
    std::string error;
    std::unique_ptr<CameraReader> reader = CameraReader::open(path, error);
    EXPECT_TRUE(reader) << error;
    Read read;
    if (!reader) return read;
    cv::Mat frame;
    CameraFrame info;
    while (reader->read(frame, info) == CameraReader::Result::Frame) {
        read.frames.push_back(frame.clone());
        read.info.push_back(info);
    }
    read.packets = reader->packets();
    return read;
}

TEST(CameraReader, GivesOpenCVsPicturesToTheByteWhateverTheCodecSizeOrTurn) {
    TempDirectory directory;
    const std::string source = directory.file("source.avi");
    writeMotionJpeg(source, {320, 240}, 6);
    struct Case {
        const char* name;
        std::vector<std::string> ffmpegArguments;  // from source.avi; empty: source.avi itself
        const char* file;
    };
    const std::vector<Case> cases = {
        {"Motion JPEG", {}, "source.avi"},
        {"MPEG-4 Visual", {"-c:v", "mpeg4", "-q:v", "4"}, "mpeg4.avi"},
        // H.264 codes whole 16-row macroblocks: 1088 rows for 1080, cut back to the frame.
        {"H.264 at an odd size",
         {"-vf", "scale=322:242", "-c:v", "libx264", "-pix_fmt", "yuv420p"},
         "odd.mp4"},
        {"H.264 at 1080 rows",
         {"-vf", "scale=640:1080", "-c:v", "libx264", "-pix_fmt", "yuv420p"},
         "tall.mp4"},
        {"a phone on its side", {"-c:v", "mpeg4", "-metadata:s:v:0", "rotate=90"}, "turned.mp4"},
        {"a phone upside down", {"-c:v", "mpeg4", "-metadata:s:v:0", "rotate=180"}, "upside.mp4"},
        {"a phone on its other side", {"-c:v", "mpeg4", "-metadata:s:v:0", "rotate=270"}, "other.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = directory.file(c.file);
        if (!c.ffmpegArguments.empty()) {
            std::vector<std::string> arguments = {"-i", source};
            arguments.insert(arguments.end(), c.ffmpegArguments.begin(), c.ffmpegArguments.end());
            arguments.push_back(path);
            ffmpeg(arguments);
        }
        const Read read = readAll(path);
        cv::VideoCapture library(path);
        ASSERT_EQ(read.frames.size(), 6u);
        for (size_t k = 0; k < read.frames.size(); ++k) {
            cv::Mat expected;
            ASSERT_TRUE(library.read(expected)) << "frame " << k;
            ASSERT_EQ(read.frames[k].size(), expected.size()) << "frame " << k;
            EXPECT_EQ(read.info[k].size, expected.size()) << "frame " << k;
            EXPECT_EQ(cv::norm(read.frames[k], expected, cv::NORM_INF), 0) << "frame " << k;
            EXPECT_NEAR(read.info[k].seconds, 0.1 * static_cast<double>(k), 1e-3) << "frame " << k;
        }
        EXPECT_EQ(read.packets, 6);
    }
}

// What OpenCV's reader hides: a frame that cannot be decoded, and a frame of another size.
TEST(CameraReader, SaysWhichPacketsGaveNoFrameAndTheSizeOfEveryFrame) {
    TempDirectory directory;
    writeMotionJpeg(directory.file("plain.avi"), {320, 240}, 8);
    testsupport::writeCopyWithDamagedFrame(directory.file("plain.avi"), directory.file("damaged.avi"), 3);
    const Read damaged = readAll(directory.file("damaged.avi"));
    ASSERT_EQ(damaged.frames.size(), 7u);
    EXPECT_EQ(damaged.packets, 8);
    for (size_t k = 0; k < damaged.info.size(); ++k) {
        EXPECT_EQ(damaged.info[k].packetsWithoutFrame, k == 3 ? 1 : 0) << "frame " << k;
        EXPECT_NEAR(damaged.info[k].seconds, 0.1 * static_cast<double>(k < 3 ? k : k + 1), 1e-3) << k;
    }

    // The headers of frames 3 and 4 destroyed: the demuxer passes over both frames without a word, and its
    // timestamps go on as if they were there; only the container's index still lists them.
    ffmpeg({"-i", directory.file("plain.avi"), "-c:v", "mpeg4", directory.file("mpeg4.avi")});
    std::string bytes = testsupport::readTextFile(directory.file("mpeg4.avi"));
    size_t chunk = bytes.find("movi");
    for (int k = 0; k <= 4 && chunk != std::string::npos; ++k) {
        chunk = bytes.find("00dc", chunk + 1);
        if (k >= 3) bytes.replace(chunk, 8, 8, '\xff');
    }
    testsupport::writeTextFile(directory.file("headless.avi"), bytes);
    const Read headless = readAll(directory.file("headless.avi"));
    ASSERT_EQ(headless.frames.size(), 6u);
    EXPECT_EQ(headless.packets, 6);
    for (size_t k = 0; k < headless.info.size(); ++k)
        EXPECT_EQ(headless.info[k].packetsWithoutFrame, k == 3 ? 2 : 0) << "frame " << k;

    writeMotionJpeg(directory.file("small.avi"), {160, 120}, 4);
    testsupport::writeTextFile(directory.file("list.txt"), "file plain.avi\nfile small.avi\n");
    ffmpeg({"-f", "concat", "-i", directory.file("list.txt"), "-c", "copy", directory.file("resized.avi")});
    const Read resized = readAll(directory.file("resized.avi"));
    ASSERT_EQ(resized.frames.size(), 12u);
    EXPECT_EQ(resized.info[7].size, cv::Size(320, 240));
    EXPECT_EQ(resized.info[8].size, cv::Size(160, 120));
    EXPECT_EQ(resized.frames[8].size(), cv::Size(160, 120));
}

}  // namespace

TEST(CameraReader, ASeekGivesTheFramesOfARunFromTheStartFromTheKeyFrameBeforeItsTime) {
    TempDirectory directory;
    const std::string source = directory.file("source.avi");
    writeMotionJpeg(source, {160, 120}, 30);
    // Key frames every 12 frames only, never at a change of scene (every frame here is one).
    ffmpeg({"-i", source, "-c:v", "mpeg4", "-g", "12", "-bf", "0", "-sc_threshold", "1000000000",
            directory.file("groups.avi")});
    ffmpeg({"-i", source, "-c:v", "libx264", "-g", "12", "-bf", "2", "-pix_fmt", "yuv420p",
            directory.file("reordered.mp4")});
    ffmpeg({"-i", source, "-c:v", "mpeg4", "-g", "12", "-f", "mpeg", directory.file("unindexed.mpeg")});
    struct Case {
        const char* file;
        double seconds;  // at 10 frames per second
        int firstFrame;  // the frame read first after the seek; -1: no seek, the reader stays at the start
    };
    const std::vector<Case> cases = {
        {"source.avi", 1.7, 17},      // every frame a key frame
        {"groups.avi", 1.7, 12},      // inside a group of pictures
        {"groups.avi", 2.4, 24},      // on a key frame
        {"groups.avi", 0.9, -1},      // before the second key frame: nothing to pass over
        {"groups.avi", 9.0, 24},      // past the end: the last key frame
        {"reordered.mp4", 1.7, -1},   // B-frames: their times are not the index's order
        {"unindexed.mpeg", 1.7, -1},  // a program stream has no index
    };
    for (const Case& c : cases) {
        const std::string path = directory.file(c.file);
        const Read whole = readAll(path);
        ASSERT_EQ(whole.frames.size(), 30u) << c.file;
        std::string error;
        std::unique_ptr<CameraReader> reader = CameraReader::open(path, error);
        ASSERT_TRUE(reader) << error;
        EXPECT_EQ(reader->seekBefore(c.seconds), c.firstFrame >= 0) << c.file << " at " << c.seconds;
        cv::Mat frame;
        CameraFrame info;
        for (size_t k = std::max(c.firstFrame, 0); k < whole.frames.size(); ++k) {
            ASSERT_EQ(reader->read(frame, info), CameraReader::Result::Frame) << c.file << " frame " << k;
            EXPECT_EQ(cv::norm(frame, whole.frames[k], cv::NORM_INF), 0) << c.file << " frame " << k;
            EXPECT_DOUBLE_EQ(info.seconds, whole.info[k].seconds) << c.file << " frame " << k;
        }
        EXPECT_EQ(reader->read(frame, info), CameraReader::Result::End) << c.file;
        EXPECT_EQ(reader->packets(), whole.packets) << c.file << ": the packets passed over count";
    }
}
