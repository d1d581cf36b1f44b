/*
 * Compares 8-bit pictures by value, either as figures to hold against a tolerance or as a strict
 * equality test.
 */
#include "image_fidelity.h"

#include <cmath>
#include <limits>
#include <stdexcept>

ImageFidelity fidelityOf(const cv::Mat& result, const cv::Mat& reference, const cv::Mat& compared) {
    if (result.size() != reference.size() || result.type() != reference.type() || result.depth() != CV_8U)
        throw std::invalid_argument("fidelityOf: the images differ in size or type, or are not 8-bit");
    const cv::Mat mask = compared.empty() ? cv::Mat(result.size(), CV_8U, cv::Scalar::all(255)) : compared;
    ImageFidelity fidelity;
    const int pixels = cv::countNonZero(mask);
    // With nothing to compare, the picture counts as a perfect match, which also avoids dividing
    // by zero below.
    if (pixels == 0) {
        fidelity.psnr = std::numeric_limits<double>::infinity();
        return fidelity;
    }
    cv::Mat difference;
    cv::absdiff(result, reference, difference);
    // Differences outside the mask become zero, so the maximum, sum and count below need no mask
    // of their own.
    difference.setTo(cv::Scalar::all(0), mask == 0);
    double largest = 0;
    // minMaxLoc with no mask or positions still wants one channel, so the channels are laid side
    // by side.
    cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
    fidelity.largest_difference = static_cast<int>(largest);

    cv::Mat wide;
    // Squares would saturate at 255 in 8 bits.
    difference.convertTo(wide, CV_64F);
    const cv::Scalar squares = cv::sum(wide.mul(wide));
    double sum = 0;
    for (int c = 0; c < result.channels(); ++c) sum += squares[c];
    const double meanSquare = sum / (static_cast<double>(pixels) * result.channels());
    // A difference of one grey level everywhere gives a mean square of 1 and about 48.1 dB.
    fidelity.psnr = meanSquare == 0 ? std::numeric_limits<double>::infinity()
                                    : 10 * std::log10(255.0 * 255.0 / meanSquare);

    cv::Mat differing = difference;
    // Adds the channels into one, as countNonZero needs; a sum saturating at 255 still counts as
    // different.
    if (result.channels() > 1)
        cv::transform(difference, differing, cv::Mat::ones(1, result.channels(), CV_32F));
    fidelity.differing_share = static_cast<double>(cv::countNonZero(differing)) / pixels;
    return fidelity;
}

bool within(const ImageFidelity& fidelity, const FidelityTolerance& tolerance) {
    return fidelity.largest_difference <= tolerance.largest_difference && fidelity.psnr >= tolerance.min_psnr;
}

bool identical(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}
