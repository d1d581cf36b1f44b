/*
 * Decodes a file's sound, converts it to planar float in mono or stereo at a rate AAC can state,
 * and hands it out in pieces of the size asked for, starting at a chosen camera frame. SoundTrack
 * is a thin front for Decoding, whose read() calls decodeMore() until the queue holds enough.
 * Packets pass through the decoder to place(), which resamples them, and placeAt(), which compares
 * their timestamps with the count of samples already placed and fills gaps with silence or drops
 * overlaps. open() must succeed before anything is read, because it fixes the start, rate and
 * layout the rest relies on.
 */
#include "share/sound_track.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

namespace share {

namespace {

// The sampling rates AAC can state; sound at any other rate is resampled to kFallbackRate.
constexpr int kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                             24000, 22050, 16000, 12000, 11025, 8000};
constexpr int kFallbackRate = 48000;
// Timestamps that disagree with the samples counted by less than this are rounding (and the resampler's
// few samples of delay), not a gap in the sound or sound played twice.
constexpr double kTimestampToleranceSeconds = 0.02;
// Silence is put into the queue in pieces of this many samples.
constexpr int kSilencePiece = 4096;

std::string describe(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// A timestamp of 45000 in a time base of 1/90000 gives 0.5.
double seconds(int64_t timestamp, AVRational timeBase) {
    return static_cast<double>(timestamp) * av_q2d(timeBase);
}

// A stream's first timestamp in seconds, or the file's when the stream states none.
double streamStart(const AVFormatContext* input, const AVStream* stream) {
    if (stream->start_time != AV_NOPTS_VALUE) return seconds(stream->start_time, stream->time_base);
    // The file's own start counts in units of AV_TIME_BASE, microseconds, and not in the stream's
    // time base.
    if (input->start_time != AV_NOPTS_VALUE) return static_cast<double>(input->start_time) / AV_TIME_BASE;
    return 0;
}

// The rate a camera records at, as its stream header states it.
double nominalFps(const AVStream* stream) {
    // The average rate is preferred. A rate with a zero numerator or denominator counts as not
    // stated, and 0 is returned when neither is usable, which callers must check before dividing.
    for (AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0) return av_q2d(rate);
    }
    return 0;
}

// 44100 stays as it is, while 37800 becomes 48000.
int aacRate(int rate) {
    return std::find(std::begin(kAacRates), std::end(kAacRates), rate) != std::end(kAacRates) ? rate
                                                                                              : kFallbackRate;
}

struct InputFile {
    AVFormatContext* context = nullptr;
    // Closing a null context does nothing, so this also holds when open() failed or was never
    // called.
    ~InputFile() { avformat_close_input(&context); }

    // Opens path and reads its streams; the reason on failure.
    bool open(const std::string& path, std::string& reason) {
        int status = avformat_open_input(&context, path.c_str(), nullptr, nullptr);
        if (status >= 0) status = avformat_find_stream_info(context, nullptr);
        if (status >= 0) return true;
        reason = "cannot be opened: " + describe(status);
        return false;
    }
};

}  // namespace

// Looks only for a track and a decoder for it, without opening the decoder or choosing a start, so
// SoundTrack::open can still fail on a file that passes here.
bool hasSound(const std::string& path, std::string& reason) {
    InputFile input;
    if (!input.open(path, reason)) return false;
    const AVCodec* decoder = nullptr;
    // Asking for the decoder as well is what lets FFmpeg tell a file without sound from one whose
    // sound it has no decoder for.
    const int stream = av_find_best_stream(input.context, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND) reason = "no sound track";
    if (stream == AVERROR_DECODER_NOT_FOUND) reason = "a sound track FFmpeg cannot decode";
    return stream >= 0;
}

// The FFmpeg state behind a SoundTrack, which owns it through a unique_ptr. path has to be set
// before open(), and the pointers stay null until open() or the first decoded frame fills them.
struct SoundTrack::Decoding {
    std::string path;
    InputFile input;
    int streamIndex = -1;
    AVRational timeBase{0, 1};
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* queue = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* resampled = nullptr;
    AVChannelLayout outputLayout{};
    int outputRate = 0;
    double start = 0;         // on the file's clock
    long long placed = 0;     // samples put into the queue, from the start on
    bool started = false;     // a sample at or after the start was placed
    bool inputEnded = false;  // the decoder and the resampler gave all they had
    std::string failure;

    // Frees what was allocated, however far open() got. The input file is a member and closes
    // after this body, once the decoder is gone.
    ~Decoding() {
        av_frame_free(&resampled);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        if (queue != nullptr) av_audio_fifo_free(queue);
        swr_free(&resampler);
        avcodec_free_context(&decoder);
        av_channel_layout_uninit(&outputLayout);
    }

    // Keeps the first reason; SoundTrack::error() hands out this text.
    bool fail(const std::string& reason) {
        if (failure.empty()) failure = reason;
        return false;
    }
    bool failWith(const std::string& what, int averror) { return fail(what + ": " + describe(averror)); }

    bool open(int skipFrames) {
        std::string reason;
        if (!input.open(path, reason)) return fail(path + " " + reason);
        const AVCodec* codec = nullptr;
        streamIndex = av_find_best_stream(input.context, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (streamIndex < 0)
            return fail(path + " has " +
                        (streamIndex == AVERROR_DECODER_NOT_FOUND ? "a sound track FFmpeg cannot decode"
                                                                  : "no sound track"));
        const AVStream* sound = input.context->streams[streamIndex];
        timeBase = sound->time_base;
        if (!chooseStart(sound, skipFrames)) return false;
        for (unsigned i = 0; i < input.context->nb_streams; ++i) {
            // Lets the demuxer drop the other streams' packets early. decodeMore() still checks
            // the stream index, since not every demuxer honours this.
            if (static_cast<int>(i) != streamIndex) input.context->streams[i]->discard = AVDISCARD_ALL;
        }

        decoder = avcodec_alloc_context3(codec);
        if (decoder == nullptr) return fail("out of memory for the sound decoder");
        int status = avcodec_parameters_to_context(decoder, sound->codecpar);
        if (status >= 0) status = avcodec_open2(decoder, codec, nullptr);
        if (status < 0) return failWith("cannot decode the sound of " + path, status);
        // The output rate and layout below are derived from these two values, so they must be
        // known here.
        if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0)
            return fail("the sound of " + path + " states no sampling rate or channels");

        outputRate = aacRate(decoder->sample_rate);
        // Mono stays mono and everything else becomes stereo, so six channels are mixed down to
        // two. The arrays of two planes in pushSilence and pushSamples depend on this limit.
        av_channel_layout_default(&outputLayout, decoder->ch_layout.nb_channels == 1 ? 1 : 2);
        // Only the initial size; av_audio_fifo_write enlarges the queue when more is put in.
        queue = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, outputLayout.nb_channels, kSilencePiece);
        packet = av_packet_alloc();
        decoded = av_frame_alloc();
        resampled = av_frame_alloc();
        if (queue == nullptr || packet == nullptr || decoded == nullptr || resampled == nullptr)
            return fail("out of memory for the sound");
        return true;
    }

    // The sound heard with the camera's frame skipFrames: that many frames after its first picture.
    bool chooseStart(const AVStream* sound, int skipFrames) {
        const int video = av_find_best_stream(input.context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video < 0) {
            if (skipFrames != 0)
                return fail(path + " has no video, so frames to skip cannot be counted in it");
            // Without pictures the sound begins at its own first timestamp.
            start = streamStart(input.context, sound);
            return true;
        }
        const AVStream* pictures = input.context->streams[video];
        const double fps = nominalFps(pictures);
        // Checked before the division below; with no frames to skip the rate is not needed.
        if (skipFrames != 0 && fps <= 0) return fail(path + " states no frame rate to count frames by");
        // Counted from the first picture and not from the first sound, since the two may start
        // apart. Pictures starting at 0.5 s with 50 frames skipped at 25 fps give 2.5 s.
        start = streamStart(input.context, pictures) + (skipFrames == 0 ? 0.0 : skipFrames / fps);
        return true;
    }

    bool pushSilence(long long samples) {
        std::vector<float> zeros(kSilencePiece, 0.0f);
        // Both channels can share one buffer because the queue only copies from it; for mono the
        // second entry is not used.
        void* planes[2] = {zeros.data(), zeros.data()};
        while (samples > 0) {
            // 10000 samples go in as 4096, 4096 and 1808.
            const int piece = static_cast<int>(std::min<long long>(samples, kSilencePiece));
            if (av_audio_fifo_write(queue, planes, piece) < piece) return fail("out of memory for the sound");
            samples -= piece;
            // Silence counts as placed just like sound, so placed stays the position at which the
            // next sample will land.
            placed += piece;
        }
        return true;
    }

    bool pushSamples(AVFrame* samples, int from, int count) {
        // Nothing is left to queue when an overlap covers the whole frame.
        if (count <= 0) return true;
        void* planes[2];
        // from counts samples in each channel; the data is planar, so every plane is advanced by
        // the same amount.
        for (int channel = 0; channel < outputLayout.nb_channels; ++channel)
            planes[channel] = reinterpret_cast<float*>(samples->extended_data[channel]) + from;
        if (av_audio_fifo_write(queue, planes, count) < count) return fail("out of memory for the sound");
        placed += count;
        return true;
    }

    // Built from the first decoded frame, so the format, rate and layout are those of the samples
    // actually handed to swr_convert.
    bool makeResampler(const AVFrame* frame) {
        // Channels without names (raw PCM) are taken in the usual order for their count.
        AVChannelLayout inputLayout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inputLayout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inputLayout, &frame->ch_layout);
        const int status =
            swr_alloc_set_opts2(&resampler, &outputLayout, AV_SAMPLE_FMT_FLTP, outputRate, &inputLayout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        // The resampler keeps its own copy of the layout, so this one is released whether or not
        // the setup worked.
        av_channel_layout_uninit(&inputLayout);
        if (status < 0 || swr_init(resampler) < 0)
            return fail("cannot convert the sound of " + path + " for the AAC encoder");
        return true;
    }

    // Resamples frame (nullptr: what the resampler still holds) and queues its samples where its
    // timestamp puts them.
    bool place(const AVFrame* frame) {
        // Without a resampler, a null frame means that no sound was ever decoded, so there is
        // nothing to flush and that is no failure. A real frame ends here only if makeResampler
        // failed.
        if (resampler == nullptr && (frame == nullptr || !makeResampler(frame))) return frame == nullptr;
        // An upper bound that includes samples the resampler held back from earlier calls.
        const int capacity = swr_get_out_samples(resampler, frame == nullptr ? 0 : frame->nb_samples);
        if (capacity <= 0) return true;
        // The buffer is reused and only ever grows: nb_samples keeps the capacity here, not the
        // number of samples converted.
        if (resampled->nb_samples < capacity) {
            // Unreferencing resets the frame's fields too, so the format, rate and layout must be
            // set again before a buffer is allocated.
            av_frame_unref(resampled);
            resampled->format = AV_SAMPLE_FMT_FLTP;
            resampled->sample_rate = outputRate;
            av_channel_layout_copy(&resampled->ch_layout, &outputLayout);
            resampled->nb_samples = capacity;
            if (av_frame_get_buffer(resampled, 0) < 0) return fail("out of memory for the sound");
        }
        // Returns the samples produced per channel, which may be fewer than capacity. Null input
        // makes the resampler give up what it still holds.
        const int count =
            swr_convert(resampler, resampled->extended_data, capacity,
                        frame == nullptr ? nullptr : const_cast<const uint8_t**>(frame->extended_data),
                        frame == nullptr ? 0 : frame->nb_samples);
        if (count < 0) return failWith("cannot convert the sound of " + path, count);

        const bool timed = frame != nullptr && frame->best_effort_timestamp != AV_NOPTS_VALUE;
        // The position in output samples, relative to the start. With a start of 2.5 s, a frame
        // stamped 2.4 s at 48000 Hz lands at -4800. Without a timestamp the samples simply follow
        // those already placed.
        const long long at =
            timed ? std::llround((seconds(frame->best_effort_timestamp, timeBase) - start) * outputRate)
                  : placed;
        return placeAt(at, count);
    }

    // Queues count resampled samples meant for sample position at.
    bool placeAt(long long at, int count) {
        int skip = 0;
        if (!started) {
            // At -4800 a frame of 1024 samples ends before position 0 and is dropped. At -500 it
            // is kept, but its first 500 samples are skipped and 524 are queued.
            if (at + count <= 0) return true;  // all of it before the cut
            // Sound that begins after the start is preceded by silence, so that it stays in step
            // with the pictures.
            if (at > 0 && !pushSilence(at)) return false;
            skip = static_cast<int>(std::max(0LL, -at));
            started = true;
        } else {
            // placed is where the next sample would land, so a positive gap means missing sound
            // and a negative one an overlap. At 48000 Hz the tolerance is 960 samples; within it
            // the frame is appended unchanged.
            const long long gap = at - placed;
            const long long tolerance = std::llround(kTimestampToleranceSeconds * outputRate);
            if (gap > tolerance && !pushSilence(gap)) return false;
            // At most this frame is dropped: a gap of -1500 with 1024 samples skips all 1024. As
            // placed does not move then, the next frame is measured against the same position.
            if (gap < -tolerance) skip = static_cast<int>(std::min<long long>(-gap, count));
        }
        return pushSamples(resampled, skip, count - skip);
    }

    bool receiveFrames(bool& placedAny) {
        while (true) {
            const int status = avcodec_receive_frame(decoder, decoded);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) return failWith("cannot decode the sound of " + path, status);
            const bool ok = place(decoded);
            av_frame_unref(decoded);
            if (!ok) return false;
            // Also set when the frame lay wholly before the start and nothing was queued. That is
            // harmless, because read() checks the queue itself and calls decodeMore() again.
            placedAny = true;
        }
    }

    // Decodes until some sound was queued or the file has no more.
    bool decodeMore() {
        bool placedAny = false;
        while (!placedAny) {
            const int status = av_read_frame(input.context, packet);
            if (status == AVERROR_EOF) {
                // The null packet makes the decoder release the frames it still holds.
                avcodec_send_packet(decoder, nullptr);
                // The decoder is emptied before the resampler, since its last frames still have to
                // pass through the resampler.
                if (!receiveFrames(placedAny) || !place(nullptr)) return false;
                // Ends the loop in read(), which would otherwise keep asking for sound that no
                // longer comes.
                inputEnded = true;
                return true;
            }
            if (status < 0) return failWith("cannot read the sound of " + path, status);
            if (packet->stream_index != streamIndex) {
                av_packet_unref(packet);
                continue;
            }
            const int sent = avcodec_send_packet(decoder, packet);
            // The decoder has taken what it needs, so the packet is released before any of the
            // returns below.
            av_packet_unref(packet);
            // A damaged packet is a gap, which the next packet's timestamp fills with silence.
            if (sent < 0 && sent != AVERROR_INVALIDDATA)
                return failWith("cannot decode the sound of " + path, sent);
            if (!receiveFrames(placedAny)) return false;
        }
        return true;
    }

    // frame must have room for count samples in each plane, with the channels of outputLayout. One
    // call may decode many packets, for example while everything before the start is being
    // dropped.
    bool read(AVFrame* frame, int count) {
        while (av_audio_fifo_size(queue) < count && !inputEnded) {
            if (!decodeMore()) return false;
        }
        // After the end of the file fewer samples may be left than asked for. With 600 left of
        // 1024, the last 424 are filled with zeros below, so sound shorter than the video ends in
        // silence and not in an error.
        const int available = std::min(count, av_audio_fifo_size(queue));
        if (av_audio_fifo_read(queue, reinterpret_cast<void**>(frame->extended_data), available) < available)
            return fail("cannot take the sound from its queue");
        for (int channel = 0; channel < outputLayout.nb_channels; ++channel) {
            float* plane = reinterpret_cast<float*>(frame->extended_data[channel]);
            std::fill(plane + available, plane + count, 0.0f);
        }
        // Set to the full count, silence included, as this is the length the encoder will take.
        frame->nb_samples = count;
        return true;
    }
};

// On failure the reason is copied out before the half-opened Decoding is destroyed.
std::unique_ptr<SoundTrack> SoundTrack::open(const std::string& path, int skipFrames, std::string& error) {
    auto decoding = std::make_unique<Decoding>();
    decoding->path = path;
    if (!decoding->open(skipFrames)) {
        error = decoding->failure;
        return nullptr;
    }
    return std::unique_ptr<SoundTrack>(new SoundTrack(std::move(decoding)));
}

SoundTrack::SoundTrack(std::unique_ptr<Decoding> decoding) : decoding(std::move(decoding)) {}
// Defined here because destroying the unique_ptr needs the complete Decoding type.
SoundTrack::~SoundTrack() = default;

int SoundTrack::sampleRate() const { return decoding->outputRate; }
// 1 or 2, as open() chose.
int SoundTrack::channels() const { return decoding->outputLayout.nb_channels; }
double SoundTrack::startSeconds() const { return decoding->start; }
bool SoundTrack::read(AVFrame* frame, int count) { return decoding->read(frame, count); }
// Holds only failures of read(), since a track that failed to open is never handed out.
const std::string& SoundTrack::error() const { return decoding->failure; }

}  // namespace share
