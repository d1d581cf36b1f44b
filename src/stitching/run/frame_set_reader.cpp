/*
 * Keeps one open capture per input, in path order, so element i of every query's result belongs to
 * path i; open() has to come before the queries, while the tinting functions use none of that
 * state.
 */
#include "stitching/run/frame_set_reader.h"

void applySeamTint(cv::Mat& frame, int input, int inputs) {
    // The cast avoids an integer division, which would give 0; with two inputs, a value of 100
    // becomes 50 in input 0 and 101 in input 1.
    frame.convertTo(frame, -1, 0.5 + static_cast<double>(input) / inputs, input);
}

std::vector<cv::Mat> seamTinted(const std::vector<cv::Mat>& frames) {
    std::vector<cv::Mat> tinted;
    const int n = static_cast<int>(frames.size());
    for (int j = 0; j < n; ++j) {
        // Copying a cv::Mat shares its pixels, so without the clone the in-place tint would alter
        // the caller's frames.
        tinted.push_back(frames[j].clone());
        applySeamTint(tinted.back(), j, n);
    }
    return tinted;
}

int FrameSetReader::open(const std::vector<std::string>& paths) {
    for (size_t i = 0; i < paths.size(); ++i) {
        cv::VideoCapture video(paths[i]);
        // Inputs opened before the failing one stay in videos.
        if (!video.isOpened()) return static_cast<int>(i);
        videos.push_back(video);
    }
    return -1;
}

std::vector<double> FrameSetReader::frameCounts() {
    std::vector<double> counts;
    for (cv::VideoCapture& video : videos) counts.push_back(video.get(cv::CAP_PROP_FRAME_COUNT));
    return counts;
}

std::vector<cv::Size> FrameSetReader::frameSizes() {
    std::vector<cv::Size> sizes;
    for (cv::VideoCapture& video : videos)
        sizes.emplace_back(static_cast<int>(video.get(cv::CAP_PROP_FRAME_WIDTH)),
                           static_cast<int>(video.get(cv::CAP_PROP_FRAME_HEIGHT)));
    return sizes;
}

std::vector<double> FrameSetReader::frameRates() {
    std::vector<double> rates;
    for (cv::VideoCapture& video : videos) rates.push_back(video.get(cv::CAP_PROP_FPS));
    return rates;
}

// Needs an open input: front() of an empty vector is undefined.
double FrameSetReader::firstFrameRate() { return videos.front().get(cv::CAP_PROP_FPS); }
