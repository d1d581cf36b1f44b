// scenecast-compare-floor --size WxH [--frames N] [--out FILE] VIDEO1 VIDEO2 [...]
// Exit 0 on success, 1 on bad arguments, 2 when an input or the output cannot be opened.
#include "compare_floor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <opencv2/videoio.hpp>

#include "video_inputs.h"

// Gives each frame a column of equal width, starting at its index times that width, and copies it
// there unscaled. A frame wider than its column runs into the next, where the later frame
// overwrites it; canvas pixels no frame reaches keep what they held. Needs at least one frame,
// since the width is divided by their number.
void layOutFrameSet(const std::vector<cv::Mat>& frames, cv::Mat& canvas) {
    int columnWidth = canvas.cols / static_cast<int>(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        cv::Rect place(static_cast<int>(i) * columnWidth, 0, std::min(frames[i].cols, canvas.cols),
                       std::min(frames[i].rows, canvas.rows));
        // Cuts off what lies beyond the canvas: at 3000 pixels wide with three 1280 pixel frames,
        // the third starts at 2000 and keeps its left 1000 columns.
        place &= cv::Rect(0, 0, canvas.cols, canvas.rows);
        frames[i](cv::Rect(0, 0, place.width, place.height)).copyTo(canvas(place));
    }
}

int runFloor(const FloorOptions& options) {
    // The clock starts before the inputs are opened, so opening them and the writer counts in the
    // rate.
    auto start = std::chrono::steady_clock::now();
    std::vector<cv::VideoCapture> inputs;
    if (!openInputs(options.inputs, inputs)) return 2;
    cv::VideoWriter writer(options.out, cv::VideoWriter::fourcc('M', 'P', '4', 'S'),
                           inputs[0].get(cv::CAP_PROP_FPS), options.panorama, true);
    if (!writer.isOpened()) {
        std::cout << "Could not open output: " << options.out << std::endl;
        return 2;
    }
    cv::Mat canvas(options.panorama, CV_8UC3, cv::Scalar::all(0));
    std::vector<cv::Mat> frames(inputs.size());
    int frameSets = 0;
    while (options.frames <= 0 || frameSets < options.frames) {
        bool complete = true;
        // Reading stops at the first input that has ended, and the incomplete set is dropped
        // rather than encoded.
        for (size_t i = 0; i < inputs.size() && complete; ++i) complete = inputs[i].read(frames[i]);
        if (!complete) break;
        layOutFrameSet(frames, canvas);
        writer << canvas;
        ++frameSets;
    }
    // Closed before the clock is read, so that finishing the file is part of the time measured.
    writer.release();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("floor: decode %zu inputs + encode %dx%d MP4S, %d frame sets in %.2f s, %.3f frame sets/s\n",
                inputs.size(), options.panorama.width, options.panorama.height, frameSets, seconds,
                frameSets / seconds);
    std::fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    FloorOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue) {
            int width = 0, height = 0;
            // Text without two numbers leaves the size unchanged, 0x0 by default, which the check
            // after the loop rejects.
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) == 2)
                options.panorama = cv::Size(width, height);
        } else if (arg == "--frames" && hasValue) {
            options.frames = std::atoi(argv[++i]);
        } else if (arg == "--out" && hasValue) {
            options.out = argv[++i];
        } else {
            options.inputs.push_back(arg);
        }
    }
    if (options.inputs.empty() || options.panorama.width <= 0 || options.panorama.height <= 0) {
        std::cout << "Usage: scenecast-compare-floor --size WxH [--frames N] [--out FILE] VIDEO1 [...]"
                  << std::endl;
        return 1;
    }
    return runFloor(options);
}
