#include "stitching/surf/Orientation.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>

#include "stitching/surf/IntegralImage.h"

namespace surf {
namespace {

constexpr int kRadius = 6;             // in units of s
constexpr double kGaussianSigma = 2.5;  // in units of s
constexpr int kWindowHalfWidth = 30;   // degrees either side of the window centre
constexpr int kWindowStep = 5;         // degrees between window positions
constexpr int kDegrees = 360;

// Haar wavelet side for scale s: even, about 4s.
int waveletSide(float s) { return 2 * cvRound(2 * s); }

struct WaveletPair {
    BoxTerm left, right, top, bottom;
};

WaveletPair waveletsOf(int side, size_t stride) {
    const int half = side / 2;
    return {makeBoxTerm(0, 0, half, side, -1.f, stride), makeBoxTerm(half, 0, side, side, 1.f, stride),
            makeBoxTerm(0, 0, side, half, -1.f, stride), makeBoxTerm(0, half, side, side, 1.f, stride)};
}

double toDegrees(double radians) {
    double degrees = radians * 180.0 / CV_PI;
    if (degrees < 0) degrees += kDegrees;
    return degrees >= kDegrees ? degrees - kDegrees : degrees;
}

}  // namespace

OrientationEstimator::OrientationEstimator() {
    const cv::Mat gauss = cv::getGaussianKernel(2 * kRadius + 1, kGaussianSigma, CV_32F);
    for (int i = -kRadius; i <= kRadius; ++i)
        for (int j = -kRadius; j <= kRadius; ++j)
            if (i * i + j * j <= kRadius * kRadius)
                samples_.push_back({j, i, gauss.at<float>(i + kRadius) * gauss.at<float>(j + kRadius)});
}

template <typename Sum>
bool OrientationEstimator::estimate(const cv::Mat& sums, cv::Size imageSize, cv::KeyPoint& keypoint) const {
    const float s = keypointScale(keypoint.size);
    const int side = waveletSide(s);
    if (!(s > 0) || side > imageSize.width || side > imageSize.height) return false;
    const WaveletPair w = waveletsOf(side, sums.step1());
    const float corner = (side - 1) * 0.5f;

    // Response vectors binned by their rounded direction, so each window position costs a difference of
    // two prefix sums instead of a pass over all samples.
    std::array<double, kDegrees> binX{}, binY{};
    int used = 0;
    for (const Sample& sample : samples_) {
        const int x = cvRound(keypoint.pt.x + sample.dx * s - corner);
        const int y = cvRound(keypoint.pt.y + sample.dy * s - corner);
        if (x < 0 || y < 0 || x + side > imageSize.width || y + side > imageSize.height) continue;
        const Sum* anchor = sums.ptr<Sum>(y) + x;
        const float rx = sample.weight * (weightedBox(anchor, w.left) + weightedBox(anchor, w.right));
        const float ry = sample.weight * (weightedBox(anchor, w.top) + weightedBox(anchor, w.bottom));
        int bin = cvRound(toDegrees(std::atan2(ry, rx)));
        if (bin >= kDegrees) bin -= kDegrees;
        binX[bin] += rx;
        binY[bin] += ry;
        ++used;
    }
    if (used == 0) return false;

    // Prefix sums over two turns make every circular window one contiguous range.
    std::array<double, 2 * kDegrees + 1> prefixX{}, prefixY{};
    for (int k = 0; k < 2 * kDegrees; ++k) {
        prefixX[k + 1] = prefixX[k] + binX[k % kDegrees];
        prefixY[k + 1] = prefixY[k] + binY[k % kDegrees];
    }
    double bestLength = -1, bestX = 0, bestY = 0;
    for (int centre = 0; centre < kDegrees; centre += kWindowStep) {
        // Bins strictly within kWindowHalfWidth of the centre, the range starting in the first turn.
        int first = centre - kWindowHalfWidth + 1;
        if (first < 0) first += kDegrees;
        const int last = first + 2 * (kWindowHalfWidth - 1);
        const double sx = prefixX[last + 1] - prefixX[first];
        const double sy = prefixY[last + 1] - prefixY[first];
        const double length = sx * sx + sy * sy;
        if (length > bestLength) {
            bestLength = length;
            bestX = sx;
            bestY = sy;
        }
    }
    keypoint.angle = static_cast<float>(toDegrees(std::atan2(bestY, bestX)));
    if (keypoint.angle >= kDegrees) keypoint.angle = 0.f;
    return true;
}

bool OrientationEstimator::estimate(const cv::Mat& sums, cv::Size imageSize, cv::KeyPoint& keypoint) const {
    return sums.type() == CV_64F ? estimate<double>(sums, imageSize, keypoint)
                                 : estimate<int>(sums, imageSize, keypoint);
}

template bool OrientationEstimator::estimate<int>(const cv::Mat&, cv::Size, cv::KeyPoint&) const;
template bool OrientationEstimator::estimate<double>(const cv::Mat&, cv::Size, cv::KeyPoint&) const;

}  // namespace surf
