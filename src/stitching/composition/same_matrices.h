#pragma once
// Two ways of asking whether a matrix is one the caller has seen before: by its values, for small inputs
// such as a camera's K and R, and by its storage, for large ones that their owner builds once and never
// writes again (a rebuilt one always has new storage), where comparing values would cost a pass over them.
#include <opencv2/core.hpp>
#include <vector>

inline bool sameValues(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    if (a.empty()) return true;
    if (a.data == b.data && a.step == b.step) return true;
    return cv::norm(a, b, cv::NORM_INF) == 0;
}

inline bool sameStorage(const cv::Mat& a, const cv::Mat& b) {
    return a.data == b.data && a.size() == b.size() && a.step == b.step;
}

inline bool sameStorage(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameStorage(a[i], b[i])) return false;
    return true;
}
