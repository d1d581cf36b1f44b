/*
 * Decodes the start of a file's best audio stream into mono float samples at the rate asked for. A
 * SoundReader serves one call: it opens the container, picks the stream, opens its decoder, then
 * passes packets to the decoder, frames to the resampler and the output to the track until enough
 * samples are there or the file ends. Steps that fail return false, some leaving their reason in a
 * shared string, and the caller turns that into a track with a problem and no samples.
 */
#include "stitching/run/sound_track.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// av_strerror fills in a generic text even for a code it does not know, so its result needs no
// check.
std::string describe(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// A missing timestamp counts as 0. Otherwise 4800 in a time base of 1/48000 gives 0.1 s.
double secondsOf(int64_t timestamp, AVRational timeBase) {
    return timestamp == AV_NOPTS_VALUE ? 0 : timestamp * av_q2d(timeBase);
}

// Everything the reading holds of FFmpeg's, released on every path out.
struct SoundDecoding {
    // Null until the step that makes it succeeds; read checks the packet and the frame, which are
    // allocated at once, before it uses them.
    AVFormatContext* container = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    // FFmpeg's free functions accept a pointer to null, so this also serves a reading that stopped
    // halfway. A copy would release the same objects twice.
    ~SoundDecoding() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&decoder);
        avformat_close_input(&container);
    }
};

// Where the video's first frame is on the container's clock: the sound's start is said against it.
double videoStartSeconds(const AVFormatContext& container) {
    const int video =
        av_find_best_stream(const_cast<AVFormatContext*>(&container), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Without a video stream the container's own zero stands in for the first frame.
    if (video < 0) return 0;
    const AVStream& stream = *container.streams[video];
    return secondsOf(stream.start_time, stream.time_base);
}

class SoundReader {
  public:
    // 30 s at 8000 per second make 240000 samples; negative seconds count as 0.
    SoundReader(double seconds, int sampleRate)
        : wanted(static_cast<size_t>(std::max(0.0, seconds) * sampleRate)), sampleRate(sampleRate) {}

    SoundTrack read(const std::string& path) {
        track.sampleRate = sampleRate;
        if (!decoding.packet || !decoding.frame) return failed("cannot be read: out of memory");
        int status = avformat_open_input(&decoding.container, path.c_str(), nullptr, nullptr);
        if (status < 0) return failed("cannot be opened: " + describe(status));
        // Some containers name their streams' parameters only in the packets; this reads ahead to
        // fill them in before a stream is chosen.
        status = avformat_find_stream_info(decoding.container, nullptr);
        if (status < 0) return failed("cannot be read: " + describe(status));
        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(decoding.container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream < 0) return failed("has no sound");
        if (!codec) return failed("has sound that cannot be decoded");
        if (!openDecoder(*codec)) return failed("has sound whose decoder cannot be opened");
        // Spares the demuxer the packets of other streams; decodeUntilEnough still checks the
        // index of each packet it gets.
        for (unsigned k = 0; k < decoding.container->nb_streams; ++k)
            if (static_cast<int>(k) != stream) decoding.container->streams[k]->discard = AVDISCARD_ALL;
        const double videoStart = videoStartSeconds(*decoding.container);
        if (!decodeUntilEnough()) return failed(problem);
        // Both times are on the container's clock: sound from 0.25 s and video from 0.5 s give
        // -0.25.
        track.startSeconds = firstSampleSeconds - videoStart;
        if (track.samples.empty()) return failed("has no sound samples");
        return track;
    }

  private:
    // Samples decoded before the failure are dropped, so that half a track is not taken for a
    // whole one.
    SoundTrack failed(const std::string& why) {
        track.samples.clear();
        track.problem = why;
        return track;
    }

    bool openDecoder(const AVCodec& codec) {
        decoding.decoder = avcodec_alloc_context3(&codec);
        if (!decoding.decoder) return false;
        if (avcodec_parameters_to_context(decoding.decoder, decoding.container->streams[stream]->codecpar) <
            0)
            return false;
        // The decoder needs the packets' time base to correct timestamps when it drops padding
        // samples at the start.
        decoding.decoder->pkt_timebase = decoding.container->streams[stream]->time_base;
        return avcodec_open2(decoding.decoder, &codec, nullptr) >= 0;
    }

    // The resampler is made for the first frame's layout, format and rate: some decoders only know them
    // once they have decoded.
    bool openResampler(const AVFrame& frame) {
        AVChannelLayout in = {};
        // A layout without an order gives only a channel count, so the usual layout for that count
        // is taken, with at least one channel.
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, std::max(frame.ch_layout.nb_channels, 1));
        else if (av_channel_layout_copy(&in, &frame.ch_layout) < 0)
            return false;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        const int status =
            swr_alloc_set_opts2(&decoding.resampler, &mono, AV_SAMPLE_FMT_FLT, sampleRate, &in,
                                static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        // The resampler keeps its own copy of the layout.
        av_channel_layout_uninit(&in);
        return status >= 0 && swr_init(decoding.resampler) >= 0;
    }

    // A null frame flushes the samples the resampler still holds back.
    bool resample(const AVFrame* frame) {
        const int inSamples = frame ? frame->nb_samples : 0;
        // An upper bound: the track grows by it first and is cut to the count really made
        // afterwards.
        const int room = swr_get_out_samples(decoding.resampler, inSamples);
        if (room <= 0) return true;
        const size_t before = track.samples.size();
        track.samples.resize(before + static_cast<size_t>(room));
        // Taken after the resize, which may move the samples in memory.
        uint8_t* out = reinterpret_cast<uint8_t*>(track.samples.data() + before);
        const int made =
            swr_convert(decoding.resampler, &out, room,
                        frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inSamples);
        if (made < 0) {
            problem = "has sound that cannot be resampled: " + describe(made);
            return false;
        }
        track.samples.resize(before + static_cast<size_t>(made));
        return true;
    }

    // Frames the decoder has ready, into the track; false on an error that ends the reading.
    bool takeFrames() {
        // One packet can hold several frames, so the decoder is asked until it wants more input or
        // is drained.
        for (;;) {
            const int status = avcodec_receive_frame(decoding.decoder, decoding.frame);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) {
                problem = "has sound that cannot be decoded: " + describe(status);
                return false;
            }
            if (!decoding.resampler) {
                if (!openResampler(*decoding.frame)) {
                    problem = "has sound that cannot be resampled";
                    return false;
                }
                // Only the first frame's time is kept, as all later samples follow on from it.
                firstSampleSeconds = secondsOf(decoding.frame->best_effort_timestamp,
                                               decoding.container->streams[stream]->time_base);
            }
            const bool resampled = resample(decoding.frame);
            av_frame_unref(decoding.frame);
            if (!resampled) return false;
            if (track.samples.size() >= wanted) return true;
        }
    }

    bool decodeUntilEnough() {
        // The size is tested first, so no packet is read once there is enough. The end of the file
        // and a read error both end the loop, keeping what was decoded.
        while (track.samples.size() < wanted && av_read_frame(decoding.container, decoding.packet) >= 0) {
            const bool ours = decoding.packet->stream_index == stream;
            // A damaged packet is skipped like a player skips it; the correlation does not need every one.
            if (ours && avcodec_send_packet(decoding.decoder, decoding.packet) >= 0 && !takeFrames()) {
                av_packet_unref(decoding.packet);
                return false;
            }
            av_packet_unref(decoding.packet);
        }
        if (track.samples.size() < wanted) {
            // The file ended early: a null packet makes the decoder give up its delayed frames,
            // and then the resampler its tail.
            avcodec_send_packet(decoding.decoder, nullptr);
            if (!takeFrames()) return false;
            if (decoding.resampler && !resample(nullptr)) return false;
        }
        // The last frame usually overshoots.
        if (track.samples.size() > wanted) track.samples.resize(wanted);
        return true;
    }

    const size_t wanted;
    const int sampleRate;
    SoundDecoding decoding;
    SoundTrack track;
    int stream = -1;
    double firstSampleSeconds = 0;
    std::string problem;
};

}  // namespace

SoundTrack readSoundTrack(const std::string& path, double seconds, int sampleRate) {
    return SoundReader(seconds, sampleRate).read(path);
}
