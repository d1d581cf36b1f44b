#pragma once

#include <opencv2/core.hpp>
#include <vector>

// Overlapping windows cut side by side out of one large photograph-like picture: what fixed cameras of one
// rig see when they are shifted rather than turned, with no lens or perspective difference between them.
struct PhotoWindowsOptions {
    int windows = 3;
    cv::Size window{640, 360};
    int shift = 450;  // columns between neighbouring windows
    unsigned seed = 5;
    // Columns of the picture painted over with an even sky, top to bottom: overlaps with nothing to match.
    std::vector<cv::Range> clearSky{};
    // Columns of the picture repeated elsewhere in it, as the bays of a long facade are: `columns` copied
    // over the columns from `to` on.
    struct Repeat {
        cv::Range columns;
        int to;
    };
    std::vector<Repeat> repeats{};
};

struct PhotoWindows {
    explicit PhotoWindows(const PhotoWindowsOptions& options);
    cv::Mat photo;
    std::vector<cv::Mat> views;  // in input order, left to right
};
