#include "panning/area_scaling.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

// For each output sample of a 1-D area resampling from `in` samples to `out`: the first input sample it
// covers and the share of its area each covered input sample takes, in a fixed number of taps per output
// (zero weights where it covers fewer), so that the inner loops have a fixed length.
struct AreaTaps {
    int taps = 0;
    std::vector<int> first;
    std::vector<float> weights;  // taps per output sample

    AreaTaps(int in, int out) : first(out) {
        const double scale = static_cast<double>(in) / out;
        taps = static_cast<int>(std::ceil(scale)) + 1;
        weights.assign(static_cast<std::size_t>(out) * taps, 0.f);
        for (int i = 0; i < out; ++i) {
            const double start = i * scale;
            const double end = std::min((i + 1) * scale, static_cast<double>(in));
            first[i] = std::min(static_cast<int>(std::floor(start)), in - 1);
            for (int t = 0; t < taps && first[i] + t < in; ++t) {
                const int k = first[i] + t;
                const double covered = std::min<double>(k + 1, end) - std::max<double>(k, start);
                if (covered > 0)
                    weights[static_cast<std::size_t>(i) * taps + t] =
                        static_cast<float>(covered / (end - start));
            }
        }
    }
};

// The covered input rows of one output row summed with their weights, every value of the row.
void sumRows(const cv::Mat& source, int row, const AreaTaps& rows, std::vector<float>& sums) {
    const int values = source.cols * source.channels();
    std::fill(sums.begin(), sums.end(), 0.f);
    for (int t = 0; t < rows.taps; ++t) {
        const float weight = rows.weights[static_cast<std::size_t>(row) * rows.taps + t];
        if (weight == 0.f) continue;
        const uchar* in = source.ptr<uchar>(rows.first[row] + t);
        float* sum = sums.data();
        for (int v = 0; v < values; ++v) sum[v] += weight * in[v];
    }
}

// The covered columns of each output sample of one row summed with their weights. Fixed channel and tap
// counts let the compiler unroll the inner loops.
template <int Channels, int Taps>
void sumColumns(const std::vector<float>& sums, const AreaTaps& columns, uchar* out, int width) {
    for (int i = 0; i < width; ++i) {
        const float* weights = &columns.weights[static_cast<std::size_t>(i) * Taps];
        const float* in = &sums[static_cast<std::size_t>(columns.first[i]) * Channels];
        for (int c = 0; c < Channels; ++c) {
            float value = 0.f;
            for (int t = 0; t < Taps; ++t) value += weights[t] * in[t * Channels + c];
            out[i * Channels + c] = cv::saturate_cast<uchar>(value);
        }
    }
}

void sumColumnsAnyCount(const std::vector<float>& sums, const AreaTaps& columns, uchar* out, int width,
                        int channels) {
    for (int i = 0; i < width; ++i) {
        const float* weights = &columns.weights[static_cast<std::size_t>(i) * columns.taps];
        const float* in = &sums[static_cast<std::size_t>(columns.first[i]) * channels];
        for (int c = 0; c < channels; ++c) {
            float value = 0.f;
            for (int t = 0; t < columns.taps; ++t) value += weights[t] * in[t * channels + c];
            out[i * channels + c] = cv::saturate_cast<uchar>(value);
        }
    }
}

void scaleRow(const cv::Mat& source, cv::Mat& scaled, int row, const AreaTaps& rows, const AreaTaps& columns,
              std::vector<float>& sums) {
    sumRows(source, row, rows, sums);
    uchar* out = scaled.ptr<uchar>(row);
    const int channels = source.channels();
    // A window up to twice as wide as the output covers at most 3 columns per sample, up to 3 times 4,
    // up to 4 times 5.
    if (channels == 3 && columns.taps == 2) return sumColumns<3, 2>(sums, columns, out, scaled.cols);
    if (channels == 3 && columns.taps == 3) return sumColumns<3, 3>(sums, columns, out, scaled.cols);
    if (channels == 3 && columns.taps == 4) return sumColumns<3, 4>(sums, columns, out, scaled.cols);
    if (channels == 3 && columns.taps == 5) return sumColumns<3, 5>(sums, columns, out, scaled.cols);
    sumColumnsAnyCount(sums, columns, out, scaled.cols, channels);
}

}  // namespace

void scaleDownByArea(const cv::Mat& source, cv::Mat& scaled, cv::Size to) {
    CV_Assert(source.depth() == CV_8U && to.width <= source.cols && to.height <= source.rows);
    // Whole factors have OpenCV's own fast path, which rounds its block means its own way.
    if (source.cols % to.width == 0 && source.rows % to.height == 0) {
        cv::resize(source, scaled, to, 0, 0, cv::INTER_AREA);
        return;
    }
    scaled.create(to, source.type());
    const AreaTaps rows(source.rows, to.height);
    const AreaTaps columns(source.cols, to.width);
    // Room past the last column for the zero-weight taps of the last output samples.
    const std::size_t sumsLength = static_cast<std::size_t>(source.cols + columns.taps) * source.channels();
    // On the frame loop's own thread: it runs beside the decoder's and the encoder's, and spreading one
    // picture over the library's threads costs more in waking them than it saves on a busy machine.
    std::vector<float> sums(sumsLength);
    for (int row = 0; row < to.height; ++row) scaleRow(source, scaled, row, rows, columns, sums);
}
