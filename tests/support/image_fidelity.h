#pragma once
// How far a composed panorama lies from the yardstick's, in the figures a viewer's judgement follows: the
// largest difference of any channel, the peak signal-to-noise ratio, and how many pixels differ at all.
#include <opencv2/core.hpp>

struct ImageFidelity {
    int largest_difference = 0;  // grey levels
    double psnr = 0;             // dB over the pixels compared, every channel; infinite when nothing differs
    double differing_share = 0;  // of the pixels compared, those with any channel different (0 .. 1)
};

// result against reference (same size and type, 8-bit), over the pixels where `compared` (8-bit, same size)
// is set, or over all pixels when it is empty.
ImageFidelity fidelityOf(const cv::Mat& result, const cv::Mat& reference,
                         const cv::Mat& compared = cv::Mat());

// What a user would not see: differences of a few grey levels at most, and a PSNR far above the coding noise
// of the video the panorama goes into.
struct FidelityTolerance {
    int largest_difference;
    double min_psnr;
};
bool within(const ImageFidelity& fidelity, const FidelityTolerance& tolerance);

// Same size, type and every value (two empty matrices of one type are identical).
bool identical(const cv::Mat& a, const cv::Mat& b);
