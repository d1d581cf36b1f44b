/*
 * Picks the later frame sets a calibration may try and reads them from captures of its own.
 * Reading only moves forward, so indices must be asked for in rising order.
 */
#include "stitching/run/calibration_search.h"

#include <algorithm>
#include <cmath>

std::vector<int> laterCalibrationFrameSets(double fps, int noOfFrames) {
    // 29.97 fps gives frame sets 30, 60, 90 and so on; a rate that is not finite or is below 1
    // steps by 1, and the cap keeps the cast in range.
    const int step = std::isfinite(fps) && fps >= 1 ? static_cast<int>(std::lround(std::min(fps, 1e6))) : 1;
    std::vector<int> frameSets;
    for (long long index = step; index < noOfFrames && frameSets.size() < kMaxCalibrationTries; index += step)
        frameSets.push_back(static_cast<int>(index));
    return frameSets;
}

LaterFrameSets::LaterFrameSets(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) videos.emplace_back(path);
}

bool LaterFrameSets::read(int index, std::vector<cv::Mat>& frames) {
    frames.assign(videos.size(), cv::Mat());
    for (cv::VideoCapture& video : videos)
        if (!video.isOpened()) return false;
    // Frames before the one asked for are passed over without being converted.
    for (; next < index; ++next)
        for (cv::VideoCapture& video : videos)
            if (!video.grab()) return false;
    for (size_t j = 0; j < videos.size(); ++j)
        if (!videos[j].read(frames[j]) || frames[j].empty()) return false;
    ++next;
    return true;
}
