#include "stitching/run/signal_lag.h"

#include <algorithm>
#include <cmath>

namespace {

// Bins far weaker than the typical one are weighted as if this share of it: without a floor the transform
// lifts a band that holds nothing but rounding (digital silence) to the weight of real sound.
constexpr double kWeakestBinShare = 1e-3;

// The whole spectrum (complex, CV_64FC2) of a track padded with zeros to `size` samples.
cv::Mat spectrumOf(const std::vector<float>& track, int size) {
    cv::Mat padded = cv::Mat::zeros(1, size, CV_64F);
    for (size_t k = 0; k < track.size() && static_cast<int>(k) < size; ++k)
        padded.at<double>(0, static_cast<int>(k)) = track[k];
    cv::Mat spectrum;
    cv::dft(padded, spectrum, cv::DFT_COMPLEX_OUTPUT);
    return spectrum;
}

// Each bin's power averaged over `reach` bins either side; the spectrum wraps around, as the transform's
// frequencies do.
cv::Mat smoothedPower(const cv::Mat& spectrum, int reach) {
    const int size = spectrum.cols;
    const cv::Vec2d* bins = spectrum.ptr<cv::Vec2d>(0);
    std::vector<double> running(static_cast<size_t>(size) + 1, 0.0);  // running[k]: the power of bins below k
    for (int k = 0; k < size; ++k) running[k + 1] = running[k] + bins[k].dot(bins[k]);
    const int width = std::min(2 * reach + 1, size);
    const auto sumOf = [&](int first, int count) {  // `count` bins from `first`, wrapping
        first = ((first % size) + size) % size;
        if (first + count <= size) return running[first + count] - running[first];
        return running[size] - running[first] + running[first + count - size];
    };
    cv::Mat smoothed(1, size, CV_64F);
    for (int k = 0; k < size; ++k) smoothed.at<double>(0, k) = sumOf(k - width / 2, width) / width;
    return smoothed;
}

}  // namespace

SignalLag strongestLag(const std::vector<double>& correlation, int apart) {
    SignalLag found;
    const int count = static_cast<int>(correlation.size());
    if (count == 0) return found;
    const int maxLag = (count - 1) / 2;
    const int best =
        static_cast<int>(std::max_element(correlation.begin(), correlation.end()) - correlation.begin());
    found.lag = best - maxLag;
    found.correlation = correlation[best];
    if (!(found.correlation > 0)) return found;

    // The best peak's own slope: above half its height, then as long as it keeps falling.
    const double half = found.correlation / 2;
    int left = best, right = best;
    while (left > 0 && correlation[left - 1] > half) --left;
    while (left > 0 && correlation[left - 1] <= correlation[left]) --left;
    while (right + 1 < count && correlation[right + 1] > half) ++right;
    while (right + 1 < count && correlation[right + 1] <= correlation[right]) ++right;
    left = std::min(left, best - apart);
    right = std::max(right, best + apart);

    double next = 0;
    for (int k = 0; k < count; ++k)
        if (k < left || k > right) next = std::max(next, correlation[k]);
    found.confidence = 1 - next / found.correlation;
    return found;
}

std::vector<double> coherenceCorrelation(const std::vector<float>& a, const std::vector<float>& b, int maxLag,
                                         double lowShare, double highShare, double smoothingShare) {
    std::vector<double> correlation(2 * static_cast<size_t>(std::max(maxLag, 0)) + 1, 0.0);
    if (a.empty() || b.empty() || maxLag < 0) return correlation;
    // Long enough that no lag in the window wraps around onto another.
    const int size = cv::getOptimalDFTSize(static_cast<int>(std::max(a.size(), b.size())) + maxLag + 1);
    const cv::Mat spectrumA = spectrumOf(a, size), spectrumB = spectrumOf(b, size);
    cv::Mat cross;
    cv::mulSpectrums(spectrumB, spectrumA, cross, 0, true);  // B times the conjugate of A

    const int reach = std::max(1, static_cast<int>(smoothingShare * size / 2));
    const cv::Mat loudnessA = smoothedPower(spectrumA, reach), loudnessB = smoothedPower(spectrumB, reach);
    auto* bins = cross.ptr<cv::Vec2d>(0);
    const double floor = std::max(cv::mean(loudnessA)[0], cv::mean(loudnessB)[0]) * kWeakestBinShare + 1e-300;
    for (int k = 0; k < size; ++k) {
        const double share = static_cast<double>(std::min(k, size - k)) / size;  // of the sample rate
        if (share < lowShare || share > highShare) {
            bins[k] = cv::Vec2d(0, 0);
            continue;
        }
        bins[k] /= std::sqrt(std::max(loudnessA.at<double>(0, k), floor) *
                             std::max(loudnessB.at<double>(0, k), floor));
    }
    cv::Mat lags;
    cv::dft(cross, lags, cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    const double* values = lags.ptr<double>(0);
    for (int lag = -maxLag; lag <= maxLag; ++lag) correlation[lag + maxLag] = values[(lag + size) % size];
    return correlation;
}

std::vector<double> seriesCorrelation(const cv::Mat& a, const cv::Mat& b, int maxLag, int minSteps) {
    CV_Assert(a.type() == CV_64F && b.type() == CV_64F && a.cols == b.cols);
    std::vector<double> correlation(2 * static_cast<size_t>(std::max(maxLag, 0)) + 1, 0.0);
    const int channels = a.cols;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        // a's step t against b's step t + lag.
        const int first = std::max(0, -lag), end = std::min(a.rows, b.rows - lag);
        const int steps = end - first;
        if (steps < std::max(minSteps, 2)) continue;
        double covariance = 0, varianceA = 0, varianceB = 0;
        for (int c = 0; c < channels; ++c) {
            double sumA = 0, sumB = 0, sumAB = 0, sumAA = 0, sumBB = 0;
            for (int t = first; t < end; ++t) {
                const double x = a.at<double>(t, c), y = b.at<double>(t + lag, c);
                sumA += x;
                sumB += y;
                sumAB += x * y;
                sumAA += x * x;
                sumBB += y * y;
            }
            covariance += sumAB - sumA * sumB / steps;
            varianceA += sumAA - sumA * sumA / steps;
            varianceB += sumBB - sumB * sumB / steps;
        }
        if (varianceA > 0 && varianceB > 0)
            correlation[lag + maxLag] = covariance / std::sqrt(varianceA * varianceB);
    }
    return correlation;
}
