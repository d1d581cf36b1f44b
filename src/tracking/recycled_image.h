#pragma once

#include <opencv2/core.hpp>

// A stage keeps its last result's buffer and writes the next result into it once nobody else holds the
// previous one; a frame-sized allocation per call costs more than the stage's own work at 1920 x 1080.
// While a caller still holds the previous result the buffer is given up to that caller instead, so a
// result never changes behind its holder's back.
inline cv::Mat& recycled(cv::Mat& buffer) {
    if (buffer.u && buffer.u->refcount > 1) buffer.release();
    return buffer;
}
