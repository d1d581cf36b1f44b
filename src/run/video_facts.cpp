/*
 * Reads a video's size, rate, frame count and length by walking its container packet by packet,
 * without decoding a picture. FFmpeg opens the file and picks the best video and sound streams;
 * one loop then counts video packets and widens a timestamp span for each stream. A failure before
 * that loop comes back as text in the error field, with the other fields as far as they were
 * filled.
 */
#include "video_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

double rateOf(const AVStream& stream) {
    if (stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0) return av_q2d(stream.avg_frame_rate);
    if (stream.r_frame_rate.num > 0 && stream.r_frame_rate.den > 0) return av_q2d(stream.r_frame_rate);
    return 0;
}

// Closes the container on every path.
struct OpenedContainer {
    AVFormatContext* context = nullptr;
    ~OpenedContainer() { avformat_close_input(&context); }
};

}  // namespace

VideoFacts readVideoFacts(const std::string& fileName) {
    VideoFacts facts;
    OpenedContainer container;
    int status = avformat_open_input(&container.context, fileName.c_str(), nullptr, nullptr);
    if (status < 0) {
        facts.error = errorText(status);
        return facts;
    }
    status = avformat_find_stream_info(container.context, nullptr);
    if (status < 0) {
        facts.error = errorText(status);
        return facts;
    }
    const int video = av_find_best_stream(container.context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        facts.error = "no video stream";
        return facts;
    }
    const AVStream& stream = *container.context->streams[video];
    facts.width = stream.codecpar->width;
    facts.height = stream.codecpar->height;
    facts.fps = rateOf(stream);

    // A packet without a duration lasts one frame interval, so a span of N frames is N intervals.
    const double secondsPerTick = av_q2d(stream.time_base);
    // In ticks of the stream's time base: at 25 frames a second and a time base of 1/12800, 1 /
    // (25 / 12800) gives 512. Without a known rate it is 0, and such a packet adds no length.
    const int64_t frameTicks = facts.fps > 0 ? std::llround(1.0 / (facts.fps * secondsPerTick)) : 0;
    // The span starts inside out, so a stream without timestamps leaves the end below the start,
    // and the length falls back to frames divided by rate. Taking minimum and maximum also copes
    // with packets stored in decoding order, where timestamps go back and forth.
    int64_t firstPts = std::numeric_limits<int64_t>::max();
    int64_t endPts = std::numeric_limits<int64_t>::min();
    const int sound = av_find_best_stream(container.context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    int64_t firstSoundPts = std::numeric_limits<int64_t>::max();
    int64_t endSoundPts = std::numeric_limits<int64_t>::min();
    AVPacket* packet = av_packet_alloc();
    while (packet != nullptr && av_read_frame(container.context, packet) >= 0) {
        if (packet->stream_index == sound && sound >= 0 && packet->pts != AV_NOPTS_VALUE) {
            firstSoundPts = std::min(firstSoundPts, packet->pts);
            endSoundPts = std::max(endSoundPts, packet->pts + packet->duration);
        }
        if (packet->stream_index == video) {
            ++facts.frames;
            if (packet->pts != AV_NOPTS_VALUE) {
                firstPts = std::min(firstPts, packet->pts);
                endPts =
                    std::max(endPts, packet->pts + (packet->duration > 0 ? packet->duration : frameTicks));
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);

    if (sound >= 0) {
        // A sound stream without usable timestamps gives 0, which keeps it apart from the -1 of a
        // file without sound.
        facts.soundSeconds =
            endSoundPts > firstSoundPts
                ? (endSoundPts - firstSoundPts) * av_q2d(container.context->streams[sound]->time_base)
                : 0;
    }
    if (endPts > firstPts) {
        facts.seconds = (endPts - firstPts) * secondsPerTick;
    } else if (facts.fps > 0) {
        facts.seconds = facts.frames / facts.fps;
    }
    return facts;
}
