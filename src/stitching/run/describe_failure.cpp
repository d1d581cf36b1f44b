/*
 * Reduces an exception to one line, taking OpenCV's bare message and function name where there are
 * any, dropping trailing line breaks and turning inner newlines into spaces.
 */
#include "stitching/run/describe_failure.h"

#include <opencv2/core.hpp>

std::string describeFailure(const std::exception& error) {
    std::string text = error.what();
    if (const auto* library = dynamic_cast<const cv::Exception*>(&error))
        text = library->err + (library->func.empty() ? "" : " in " + library->func);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}
