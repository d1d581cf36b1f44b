#include "cli/frame_size.h"

#include <regex>

namespace cli {

std::optional<cv::Size> parseFrameSize(const std::string& text, std::string& error) {
    static const std::regex kPattern("([0-9]{1,5})x([0-9]{1,5})");
    std::smatch match;
    if (!std::regex_match(text, match, kPattern)) {
        error = "\"" + text + "\" is not WIDTHxHEIGHT (for example 1280x720)";
        return std::nullopt;
    }
    const cv::Size size(std::stoi(match[1].str()), std::stoi(match[2].str()));
    for (const int side : {size.width, size.height}) {
        if (side < kSmallestFrameSide || side > kLargestFrameSide || side % 2 != 0) {
            error = "\"" + text + "\": each side must be even, from " + std::to_string(kSmallestFrameSide) +
                    " to " + std::to_string(kLargestFrameSide);
            return std::nullopt;
        }
    }
    return size;
}

std::string frameSizeText(cv::Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace cli
