/*
 * Synthetic tracks with a known displacement go through the two correlation functions, and
 * strongestLag reduces each resulting curve to one lag and a confidence. A curve runs from the
 * most negative lag to the most positive, so with a limit of 20 the lag 5 sits at index 25. Both
 * functions share a sign: a[k] matches b[k + lag], so the lag is negative when b started later.
 * Hand-written curves check the peak picking on its own.
 */
#include "stitching/run/signal_lag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The seed fixes the samples, so a track repeats from run to run. Two tracks given one seed would
// share their noise and correlate at lag 0.
std::vector<float> noise(int samples, int seed, double amplitude) {
    cv::RNG random(static_cast<uint64>(seed));
    std::vector<float> values(static_cast<size_t>(samples));
    for (float& value : values) value = static_cast<float>(random.gaussian(amplitude));
    return values;
}

// What a microphone `lateSamples` behind the scene records of it: its own gain, a hum, and noise of its own.
std::vector<float> heard(const std::vector<float>& scene, int lateSamples, int samples, double gain,
                         double humAmplitude, int noiseSeed, double noiseAmplitude) {
    std::vector<float> track = noise(samples, noiseSeed, noiseAmplitude);
    for (int k = 0; k < samples; ++k) {
        // Reads the scene up to index samples + lateSamples - 1, so the scene must be that much
        // longer than the track. At 8000 samples a second the hum is near 200 Hz.
        track[k] += static_cast<float>(gain * scene[k + lateSamples] + humAmplitude * std::sin(k * 0.157));
    }
    return track;
}

TEST(StrongestLag, TheBestPeakCountsOnlyAgainstPeaksBeyondItsOwnSlope) {
    struct Case {
        std::string name;
        std::vector<double> correlation;  // lags -3..3
        int apart;
        int lag;
        double confidence;
    };
    // Confidence is 1 minus the second peak over the best: 0.6 against 1 leaves 0.4. With `apart`
    // at 2, the 0.9 exactly 2 lags from the best still does not count. In the last case -0.1
    // stands at lags -2 and 0, and the earlier one is expected.
    const std::vector<Case> cases = {
        {"a lone sharp peak", {0, 0.1, 0, 0.8, 0, 0.1, 0}, 1, 0, 1 - 0.1 / 0.8},
        {"a broad peak's falling shoulders are not a second peak",
         {0.1, 0.3, 0.6, 1, 0.5, 0.3, 0.2},
         1,
         0,
         1.0},
        {"a second peak beyond a dip", {0.1, 0.6, 0.2, 1, 0.2, 0.1, 0}, 1, 0, 0.4},
        {"peaks closer than `apart` are one answer", {0, 0, 0.9, 0.2, 1, 0, 0}, 2, 1, 1.0},
        {"a periodic signal is ambiguous", {0.9, 0.1, 0.9, 0.1, 1, 0.1, 0.9}, 1, 1, 0.1},
        {"nothing correlates", {-0.2, -0.1, -0.3, -0.1, -0.2, -0.4, -0.3}, 1, -2, 0},
    };
    for (const Case& c : cases) {
        const SignalLag found = strongestLag(c.correlation, c.apart);
        EXPECT_EQ(found.lag, c.lag) << c.name;
        EXPECT_NEAR(found.confidence, c.confidence, 1e-9) << c.name;
    }
}

// The sound both cameras hear sets the lag, whatever each one's gain, hum and own noise; tracks that share
// nothing give no confident lag.
TEST(CoherenceCorrelation, FindsTheLagOfSharedSoundThroughGainHumAndNoiseAndNoneWithoutIt) {
    constexpr int kRate = 8000, kSamples = 3 * kRate, kMaxLag = kRate;
    const std::vector<float> scene = noise(kSamples + kMaxLag, 1, 0.3);
    struct Case {
        std::string name;
        std::vector<float> a, b;
        int lag;
        bool sure;
    };
    // In the third case the shared sound reaches b with a deviation of 0.3 * 0.3 = 0.09, under
    // noise of 0.6.
    const std::vector<Case> cases = {
        {"b started later", heard(scene, 0, kSamples, 1, 0, 2, 0.1),
         heard(scene, 1234, kSamples, 1, 0, 3, 0.1), -1234, true},
        {"a started later, quiet and humming", heard(scene, 2500, kSamples, 0.05, 0.5, 4, 0.02),
         heard(scene, 0, kSamples, 3, 0, 5, 0.3), 2500, true},
        {"b noisier than the sound it shares", heard(scene, 0, kSamples, 1, 0, 6, 0.1),
         heard(scene, 400, kSamples, 0.3, 0, 7, 0.6), -400, true},
        {"nothing shared", noise(kSamples, 8, 0.3), noise(kSamples, 9, 0.3), 0, false},
    };
    for (const Case& c : cases) {
        // Dividing by kRate turns rates per second into rates per sample. Peaks within 320
        // samples, 40 ms, count as one answer.
        const SignalLag found = strongestLag(
            coherenceCorrelation(c.a, c.b, kMaxLag, 100.0 / kRate, 3500.0 / kRate, 4.0 / kRate), kRate / 25);
        EXPECT_EQ(found.confidence >= 0.5, c.sure) << c.name << ": confidence " << found.confidence;
        // Without confidence the strongest lag is arbitrary, so it is not compared.
        if (c.sure) {
            EXPECT_EQ(found.lag, c.lag) << c.name;
        }
    }
}

// Two views of one movement: each channel a cell, b lags a by 5 steps at its own gain and offset.
TEST(SeriesCorrelation, FindsTheLagOfSharedChangeAtAnyGainAndLeavesShortOverlapsOut) {
    constexpr int kSteps = 60, kCells = 6, kLag = 5;
    cv::Mat movement(kSteps + kLag, kCells, CV_64F);
    cv::randu(movement, 0, 1);
    cv::Mat a = movement.rowRange(kLag, kSteps + kLag).clone();
    cv::Mat b = movement.rowRange(0, kSteps) * 3 + 7;
    // The lags of 20 at either end leave 40 common steps, just the minimum asked, so none is left
    // out.
    const std::vector<double> correlation = seriesCorrelation(a, b, 20, kSteps - 20);
    const SignalLag found = strongestLag(correlation, 1);
    EXPECT_EQ(found.lag, kLag);
    EXPECT_NEAR(found.correlation, 1, 1e-9);
    EXPECT_GT(found.confidence, 0.5);
    // Lags that leave fewer steps in common than asked are not compared.
    const std::vector<double> strict = seriesCorrelation(a, b, 20, kSteps - 4);
    // Lag 5 leaves 55 common steps, under the 56 asked, and reads exactly 0; lag 4 leaves 56 and
    // is compared.
    EXPECT_EQ(strict[20 + kLag], 0);
    EXPECT_NE(strict[20 + 4], 0);
}

}  // namespace
