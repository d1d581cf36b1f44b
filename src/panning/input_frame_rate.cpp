#include "panning/input_frame_rate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {
// Enough spacings for a stable median, few enough to cost a fraction of a second on a large panorama.
const int kFramesTimed = 24;
const int kFewestSpacings = 2;
// Spacings this close to the median count as even; a stream whose spacings scatter more tells no rate.
const double kEvenSpacing = 0.05;
const double kLeastShareEven = 0.75;

std::string rateText(double fps) {
    std::ostringstream text;
    text << fps;
    return text.str();
}
}  // namespace

bool isPlausibleFrameRate(double fps) { return fps >= kLowestFrameRate && fps < kImplausibleFrameRate; }

namespace {
struct InputDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

struct PacketTimes {
    std::vector<int64_t> ticks;  // in the stream's time base
    AVRational timeBase{0, 1};
};

// The presentation (or else decoding) times of the first packets of the first video stream.
PacketTimes firstVideoPacketTimes(const std::string& videoFile, int packets) {
    PacketTimes times;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, videoFile.c_str(), nullptr, nullptr) != 0) return times;
    std::unique_ptr<AVFormatContext, InputDeleter> input(opened);
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    int videoStream = -1;
    // Bounded also in packets of other streams, so that a file without video ends the search soon.
    for (int read = 0; packet && static_cast<int>(times.ticks.size()) < packets && read < 8 * packets;
         ++read) {
        if (av_read_frame(input.get(), packet.get()) < 0) break;
        const AVStream* stream = input->streams[packet->stream_index];
        if (videoStream < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            videoStream = packet->stream_index;
            times.timeBase = stream->time_base;
        }
        const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (packet->stream_index == videoStream && time != AV_NOPTS_VALUE) times.ticks.push_back(time);
        av_packet_unref(packet.get());
    }
    return times;
}
}  // namespace

double frameRateFromTimestamps(const std::string& videoFile, int frames) {
    PacketTimes times = firstVideoPacketTimes(videoFile, frames);
    if (times.timeBase.num <= 0 || times.timeBase.den <= 0) return 0;
    // Packets come in decoding order; frames are shown in time order.
    std::sort(times.ticks.begin(), times.ticks.end());
    std::vector<int64_t> spacings;
    for (std::size_t i = 1; i < times.ticks.size(); ++i)
        spacings.push_back(times.ticks[i] - times.ticks[i - 1]);
    if (static_cast<int>(spacings.size()) < kFewestSpacings) return 0;
    std::vector<int64_t> sorted = spacings;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const int64_t median = sorted[sorted.size() / 2];
    if (median <= 0) return 0;
    const auto even = std::count_if(spacings.begin(), spacings.end(), [&](int64_t spacing) {
        return std::abs(static_cast<double>(spacing - median)) <= kEvenSpacing * median;
    });
    if (even < kLeastShareEven * spacings.size()) return 0;
    // From the whole numbers, so that a time base of 1/100 gives 100, not a hair below it.
    return static_cast<double>(times.timeBase.den) / (static_cast<double>(median) * times.timeBase.num);
}

FrameRateChoice chooseFrameRate(const std::string& videoFile, double reported, double fallback) {
    if (isPlausibleFrameRate(reported)) return {reported, ""};
    const std::string claim = "the input video \"" + videoFile + "\" reports " + rateText(reported) + " fps";
    const double timed = frameRateFromTimestamps(videoFile, kFramesTimed);
    if (isPlausibleFrameRate(timed)) {
        return {timed, claim + "; its frame timestamps show " + rateText(timed) + " fps, which is used."};
    }
    return {fallback, claim + " and its frame timestamps show no rate from " + rateText(kLowestFrameRate) +
                          " to below " + rateText(kImplausibleFrameRate) + "; using " + rateText(fallback) +
                          " fps."};
}
