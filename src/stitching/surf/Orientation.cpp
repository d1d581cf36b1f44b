#include "stitching/surf/Orientation.h"

#include <array>
#include <cmath>
#include <opencv2/core/hal/hal.hpp>
#include <opencv2/imgproc.hpp>

namespace surf {
namespace {

constexpr int kRadius = 6;              // in units of s
constexpr double kGaussianSigma = 2.5;  // in units of s
constexpr int kWindowHalfWidth = 30;    // degrees either side of the window centre
constexpr int kWindowStep = 5;          // degrees between window positions
// The best window position lies on the 5 degree raster, so which responses it holds jumps as the
// structure turns. Re-centring the window on its own summed vector (whose direction is the angle) and
// summing again removes that raster; two passes settle it. Measured on rotated views of the sample
// scene (7-45 degrees): more keypoint pairs oriented alike and a higher share of correct matches.
constexpr int kRecentringPasses = 2;
constexpr int kDegrees = 360;
constexpr int kMaxSamples = (2 * kRadius + 1) * (2 * kRadius + 1);

// Haar wavelet side for scale s: even, about 4s.
int waveletSide(float s) { return 2 * cvRound(2 * s); }

// Haar responses (right minus left half, lower minus upper half, as means) of the square of side `side`
// whose top-left corner is at the fractional table position (x, y), inside the table. Bilinear
// interpolation of the table is the exact area integral of the piecewise-constant image, so wavelets can
// sit exactly where the disc of samples puts them. The side is even, so all nine corners share one
// fractional offset and one set of interpolation weights.
template <typename Sum>
void haarAt(const cv::Mat& sums, double x, double y, int side, float& rx, float& ry) {
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    double fx = x - x0, fy = y - y0;
    // A wavelet flush with the far edge has a zero weight on the element beyond it; step back instead.
    if (x0 + side + 1 >= sums.cols) {
        --x0;
        fx = 1.0;
    }
    if (y0 + side + 1 >= sums.rows) {
        --y0;
        fy = 1.0;
    }
    const double w00 = (1 - fx) * (1 - fy), w01 = fx * (1 - fy), w10 = (1 - fx) * fy, w11 = fx * fy;
    const int half = side / 2;
    const size_t stride = sums.step1();
    double a[3][3];
    for (int r = 0; r < 3; ++r) {
        const Sum* row = sums.ptr<Sum>(y0 + r * half) + x0;
        for (int c = 0; c < 3; ++c) {
            const Sum* p = row + c * half;
            a[r][c] = w00 * p[0] + w01 * p[1] + w10 * p[stride] + w11 * p[stride + 1];
        }
    }
    const double left = a[2][1] - a[0][1] - a[2][0] + a[0][0];
    const double right = a[2][2] - a[0][2] - a[2][1] + a[0][1];
    const double top = a[1][2] - a[0][2] - a[1][0] + a[0][0];
    const double bottom = a[2][2] - a[1][2] - a[2][0] + a[1][0];
    const double halfArea = double(half) * side;
    rx = static_cast<float>((right - left) / halfArea);
    ry = static_cast<float>((bottom - top) / halfArea);
}

double toDegrees(double radians) {
    double degrees = radians * 180.0 / CV_PI;
    if (degrees < 0) degrees += kDegrees;
    return degrees >= kDegrees ? degrees - kDegrees : degrees;
}

// Sum of the responses whose direction lies strictly within kWindowHalfWidth degrees of `centre`.
void sumWithin(const float* responseX, const float* responseY, const float* direction, int count,
               double centre, double& sumX, double& sumY) {
    sumX = 0;
    sumY = 0;
    for (int k = 0; k < count; ++k) {
        double distance = std::abs(direction[k] - centre);
        if (distance > kDegrees / 2) distance = kDegrees - distance;
        if (distance < kWindowHalfWidth) {
            sumX += responseX[k];
            sumY += responseY[k];
        }
    }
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

    float responseX[kMaxSamples], responseY[kMaxSamples], direction[kMaxSamples];
    int used = 0;
    for (const Sample& sample : samples_) {
        // Each wavelet is centred exactly on its sample (pixel centres are at integer coordinates, table
        // index = coordinate + 0.5). Rounding it to whole pixels made angles jump by several degrees when
        // the image moved by a fraction of a pixel.
        const double x = keypoint.pt.x + sample.dx * s - side * 0.5 + 0.5;
        const double y = keypoint.pt.y + sample.dy * s - side * 0.5 + 0.5;
        if (x < 0 || y < 0 || x + side > imageSize.width || y + side > imageSize.height) continue;
        float rx, ry;
        haarAt<Sum>(sums, x, y, side, rx, ry);
        responseX[used] = rx * sample.weight;
        responseY[used] = ry * sample.weight;
        ++used;
    }
    if (used == 0) return false;

    // Response vectors binned by their direction rounded to a degree (a fast arctangent is accurate enough
    // for that), so each window position costs a difference of two prefix sums.
    cv::hal::fastAtan32f(responseY, responseX, direction, used, true);
    std::array<double, kDegrees> binX{}, binY{};
    for (int k = 0; k < used; ++k) {
        const int bin = cvRound(direction[k]) % kDegrees;
        binX[bin] += responseX[k];
        binY[bin] += responseY[k];
    }
    std::array<double, kDegrees + 1> prefixX{}, prefixY{};
    for (int k = 0; k < kDegrees; ++k) {
        prefixX[k + 1] = prefixX[k] + binX[k];
        prefixY[k + 1] = prefixY[k] + binY[k];
    }
    // Sum of bins first..last (inclusive, last < first + kDegrees), wrapping round the circle.
    auto windowSum = [](const std::array<double, kDegrees + 1>& prefix, int first, int last) {
        if (last < kDegrees) return prefix[last + 1] - prefix[first];
        return prefix[kDegrees] - prefix[first] + prefix[last - kDegrees + 1];
    };
    double bestLength = -1, bestX = 0, bestY = 0;
    for (int centre = 0; centre < kDegrees; centre += kWindowStep) {
        // Bins strictly within kWindowHalfWidth of the centre, the range starting in the first turn.
        int first = centre - kWindowHalfWidth + 1;
        if (first < 0) first += kDegrees;
        const int last = first + 2 * (kWindowHalfWidth - 1);
        const double sx = windowSum(prefixX, first, last);
        const double sy = windowSum(prefixY, first, last);
        const double length = sx * sx + sy * sy;
        if (length > bestLength) {
            bestLength = length;
            bestX = sx;
            bestY = sy;
        }
    }
    for (int pass = 0; pass < kRecentringPasses; ++pass)
        sumWithin(responseX, responseY, direction, used, toDegrees(std::atan2(bestY, bestX)), bestX, bestY);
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
