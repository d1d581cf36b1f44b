#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <string>

namespace cli {

// The sides a video frame given on the command line may have: even (the encoder halves them for its
// colour planes), from 16 to 8192 pixels.
constexpr int kSmallestFrameSide = 16;
constexpr int kLargestFrameSide = 8192;

// "WIDTHxHEIGHT" (for example "1280x720") as a size, or nothing with why in error.
std::optional<cv::Size> parseFrameSize(const std::string& text, std::string& error);

// "1280x720".
std::string frameSizeText(cv::Size size);

}  // namespace cli
