#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace testsupport {

// Every frame of a video, decoded (frame counts in a file's header are estimates for some containers).
std::vector<cv::Mat> readAllFrames(const std::string& fileName);

}  // namespace testsupport
