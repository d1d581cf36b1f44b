/*
 * Decodes a video front to back, cloning each frame because every read() writes into the same Mat.
 */
#include "video_frames.h"

#include <opencv2/videoio.hpp>

namespace testsupport {

std::vector<cv::Mat> readAllFrames(const std::string& fileName) {
    std::vector<cv::Mat> frames;
    cv::VideoCapture capture(fileName);
    cv::Mat frame;
    while (capture.read(frame)) frames.push_back(frame.clone());
    return frames;
}

}  // namespace testsupport
