#pragma once
// The floor of a stitching run: the same decoding and encoding work with no stitching in between.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

struct FloorOptions {
    cv::Size panorama;  // size of the frames encoded
    int frames = 0;     // 0: until the shortest input ends
    std::string out = "floor.mpeg";
    std::vector<std::string> inputs;
};

// Lays the frame set side by side on a panorama-sized canvas, so the encoder sees content of the same kind
// as a real panorama (an empty canvas would encode far faster than any stitched frame).
void layOutFrameSet(const std::vector<cv::Mat>& frames, cv::Mat& canvas);

// Decodes every input and encodes one panorama-sized frame per frame set with the stitching output's
// codec; prints one "floor:" line. 0 on success, 2 when an input or the output cannot be opened.
int runFloor(const FloorOptions& options);
