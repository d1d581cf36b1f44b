// The panorama writer's pace against OpenCV's writer of the same format, in one run: milliseconds per frame
// on the writing thread, for a panning texture of the stitch bench's panorama size.
//
//   build/bench/stitching/scenecast-bench-writer [--size 3221x952] [--frames 100] [--out DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "stitching/run/panorama_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    cv::Size size{3221, 952};
    int frames = 100;
    std::string out = "/tmp";
};

// Reads arguments as key and value pairs. A key that is unknown or whose value doesn't parse falls
// through the three tests to the false return.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        // sscanf must fill both numbers: "3221x952" gives 2 and is accepted, "3221" gives 1 and is
        // rejected.
        if (std::strcmp(argv[i], "--size") == 0 &&
            std::sscanf(argv[i + 1], "%dx%d", &options.size.width, &options.size.height) == 2)
            continue;
        // atoi gives 0 for text that is not a number, so the check for a positive count rejects
        // that too.
        if (std::strcmp(argv[i], "--frames") == 0 && (options.frames = std::atoi(argv[i + 1])) > 0) continue;
        if (std::strcmp(argv[i], "--out") == 0) {
            options.out = argv[i + 1];
            continue;
        }
        return false;
    }
    // The loop stops before a key without a value. An odd argc (program name plus whole pairs)
    // proves that none was left over.
    return argc % 2 == 1;
}

// Builds the whole clip in memory before any clock starts, so producing the frames costs neither
// writer time.
std::vector<cv::Mat> panningFrames(const Options& options) {
    cv::Mat texture(options.size, CV_8UC3);
    // The upper bound of randu is exclusive, so 256 lets bytes reach 255.
    cv::randu(texture, cv::Scalar::all(0), cv::Scalar::all(256));
    // With an empty kernel size OpenCV derives the size from the sigma of 3.
    cv::GaussianBlur(texture, texture, cv::Size(0, 0), 3);
    std::vector<cv::Mat> frames(options.frames);
    // Frame k is the texture moved 2k pixels to the right, and the uncovered strip on the left is
    // black: 20 columns at k = 10.
    for (int k = 0; k < options.frames; ++k)
        cv::warpAffine(texture, frames[k], cv::Matx23d(1, 0, 2.0 * k, 0, 1, 0), texture.size());
    return frames;
}

// Milliseconds per frame that `write` and then `close` take on this thread; negative when writing failed.
double millisecondsPerFrame(int frames, const std::function<bool(int)>& write,
                            const std::function<bool()>& close) {
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < frames; ++k)
        if (!write(k)) return -1;
    // Closing counts towards the time, so work a writer has put off until then is still charged to
    // it.
    if (!close()) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--size WxH] [--frames N] [--out DIR]\n", argv[0]);
        return 2;
    }
    const std::vector<cv::Mat> frames = panningFrames(options);
    const double fps = 30000.0 / 1001;
    std::printf("conditions: %dx%d panning texture, %d frames at 29.97 fps, MPEG-4 Visual in .mpeg\n",
                options.size.width, options.size.height, options.frames);

    cv::VideoWriter old(options.out + "/writer-bench-opencv.mpeg",
                        cv::VideoWriter::fourcc('M', 'P', '4', 'S'), fps, options.size, true);
    const double floor = millisecondsPerFrame(
        options.frames,
        [&](int k) {
            // The stream operator reports no result, so isOpened stands in for one; a writer that
            // failed to open ends the measurement at frame 0.
            old << frames[k];
            return old.isOpened();
        },
        [&] {
            old.release();
            return true;
        });

    // Measures PanoramaWriter either with BGR frames handed straight to write or with pictures
    // converted beforehand, outside the timed part. Both uses write to the same file name, one
    // after the other.
    auto ours = [&](bool convertFirst) {
        std::string error;
        auto writer = PanoramaWriter::open(options.out + "/writer-bench-ours.mpeg", options.size,
                                           exactFrameRate(fps), error);
        if (!writer) {
            std::fprintf(stderr, "%s\n", error.c_str());
            // The literal must be a double, because a lambda without a declared return type needs
            // both of its returns to agree.
            return -1.0;
        }
        std::vector<EncoderPicture> pictures;
        if (convertFirst)
            for (const cv::Mat& frame : frames) pictures.push_back(EncoderPicture::fromBgr(frame));
        return millisecondsPerFrame(
            options.frames,
            [&](int k) { return convertFirst ? writer->write(pictures[k]) : writer->write(frames[k]); },
            [&] { return writer->close(); });
    };
    const double withConversion = ours(false);
    const double encodingOnly = ours(true);
    if (floor < 0 || withConversion < 0 || encodingOnly < 0) return 1;
    std::printf("floor (cv::VideoWriter, converting and encoding on the writing thread): %.1f ms/frame\n",
                floor);
    // The factor is floor time over our time, so above 1 means faster: 20 ms against 10 ms prints
    // 2.00x.
    std::printf("PanoramaWriter, converting on the writing thread: %.1f ms/frame (%.2fx the floor's pace)\n",
                withConversion, floor / withConversion);
    std::printf("PanoramaWriter, pictures converted by the caller: %.1f ms/frame (%.2fx the floor's pace)\n",
                encodingOnly, floor / encodingOnly);
    return 0;
}
