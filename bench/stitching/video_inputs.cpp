/*
 * Opens videos into a caller's vector, stopping at the first failure; captures already added,
 * including the failed one, stay there.
 */
#include "video_inputs.h"

#include <iostream>

bool openInputs(const std::vector<std::string>& paths, std::vector<cv::VideoCapture>& inputs) {
    for (const std::string& path : paths) {
        inputs.emplace_back(path);
        if (!inputs.back().isOpened()) {
            std::cout << "Could not open input: " << path << std::endl;
            return false;
        }
    }
    return true;
}
