#pragma once
// How far one camera's signal (its sound, or the change in an overlap it shares) runs behind another's, from
// their correlation over a window of lags. The two cameras hear and see the same moments, each with its own
// gain, noise and distractors; the lag at which their signals agree best is how much later the second
// started or earlier the first, and how far that best agreement stands above the next best says how sure
// it is.
#include <opencv2/core.hpp>
#include <vector>

struct SignalLag {
    // b(t) follows a(t - lag): a moment comes `lag` steps later in b than in a.
    int lag = 0;
    double correlation = 0;  // at that lag
    // 0 to 1: how far the best correlation stands above the next peak, 1 - next / best; 0 when nothing
    // correlates at all.
    double confidence = 0;
};

// The best lag of a correlation given for the lags -maxLag..maxLag (correlation[maxLag + lag]). The next
// peak is looked for outside the best one's own slope (its neighbours above half its height, then those
// still falling) and at least `apart` lags from it: lags that close give the same answer.
SignalLag strongestLag(const std::vector<double>& correlation, int apart);

// The generalised cross-correlation of two sound tracks of one sample rate, over the lags -maxLag..maxLag,
// for strongestLag, with the smoothed coherence transform's weighting: each frequency between lowShare and
// highShare of the sample rate counts by how far the tracks agree there, whatever their loudness. A
// camera's gain and its microphone's colour change nothing, and a band that one camera's own noise (wind,
// hiss, a hum) fills counts for as little as the other track shares of it. The tracks' spectra are smoothed
// over `smoothingShare` of the sample rate to tell their loudness in each band.
std::vector<double> coherenceCorrelation(const std::vector<float>& a, const std::vector<float>& b, int maxLag,
                                         double lowShare, double highShare, double smoothingShare);

// The normalised cross-correlation of two series of the same channels (rows are steps, columns channels,
// CV_64F), over the lags -maxLag..maxLag, for strongestLag: each lag compares the steps both series have,
// each channel about its own mean over them, all channels together normalised by their total variance, so
// that channels that change more weigh more and a gain between the series changes nothing. A lag that
// leaves fewer than minSteps steps in common gets 0.
std::vector<double> seriesCorrelation(const cv::Mat& a, const cv::Mat& b, int maxLag, int minSteps);
