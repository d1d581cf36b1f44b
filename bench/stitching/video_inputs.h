#pragma once
// Opening the input videos of a comparison program.
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

// Opens every path in order into inputs; at the first that cannot be opened prints "Could not open input:
// PATH" and returns false.
bool openInputs(const std::vector<std::string>& paths, std::vector<cv::VideoCapture>& inputs);
