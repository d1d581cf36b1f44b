/*
 * Converts a video's pictures to H.264 and, when a sound file is given, its sound to AAC, and
 * writes both into one MP4. makeShareableVideo drives a single loop: VideoInput yields one decoded
 * picture, Mp4Output converts and encodes it, and then the sound belonging to the frames so far is
 * encoded, so both streams advance together in the muxer. Both structs keep their first failure as
 * text and answer false, and their destructors release the FFmpeg objects on early returns too.
 * The file is written at the path PendingFile gives and committed only after the trailer is
 * written and the file closed.
 */
#include "share/shareable_video.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "common/pending_file.h"
#include "common/stop_request.h"
#include "common/video_levels.h"
#include "share/sound_track.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace share {

namespace {

// Frame rates a video of ours may state; anything else is no rate at all (a program stream's 90 kHz).
constexpr double kLowestFps = 1;
// Both limits are inclusive: 240/1 is accepted, while 90000/1 is passed over and the next
// candidate rate is tried.
constexpr double kHighestFps = 240;

// av_strerror fills the buffer with a generic text even for a code it does not know, so its result
// needs no check.
std::string describe(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// The decoded pictures of a video, in order.
struct VideoInput {
    // Must be set before open().
    std::string path;
    // Owned here and null until open() gets that far. FFmpeg's free functions accept null, so a
    // half-opened input can be destroyed.
    AVFormatContext* context = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    int streamIndex = -1;
    // A numerator of 0 means no usable rate was found; open() fails in that case.
    AVRational rate{0, 1};
    // Set once the decoder was told that no more packets come; next() reads no further after that.
    bool flushed = false;
    std::string failure;

    ~VideoInput() {
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&context);
    }

    // Keeps the first reason, which later failures would otherwise hide, and returns false so that
    // a caller can fail in one statement.
    bool fail(const std::string& reason) {
        if (failure.empty()) failure = reason;
        return false;
    }

    bool open() {
        // When this call fails it frees the context and sets it to null, so the destructor has
        // nothing left to close.
        int status = avformat_open_input(&context, path.c_str(), nullptr, nullptr);
        if (status >= 0) status = avformat_find_stream_info(context, nullptr);
        if (status < 0) return fail("cannot open " + path + ": " + describe(status));
        const AVCodec* codec = nullptr;
        streamIndex = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (streamIndex < 0) return fail(path + " holds no video FFmpeg can decode");
        const AVStream* stream = context->streams[streamIndex];
        // The average rate is preferred and r_frame_rate is tried only when the average is
        // unusable. The tests for num and den come first, so a rate of 0/0 is never divided.
        for (AVRational candidate : {stream->avg_frame_rate, stream->r_frame_rate}) {
            if (candidate.num > 0 && candidate.den > 0 && av_q2d(candidate) >= kLowestFps &&
                av_q2d(candidate) <= kHighestFps) {
                // Brings the rate to lowest terms, 50/2 to 25/1, since it becomes the encoder's
                // time base.
                av_reduce(&rate.num, &rate.den, candidate.num, candidate.den, INT_MAX);
                break;
            }
        }
        if (rate.num == 0) return fail(path + " states no frame rate");
        decoder = avcodec_alloc_context3(codec);
        packet = av_packet_alloc();
        if (decoder == nullptr || packet == nullptr) return fail("out of memory for the decoder");
        status = avcodec_parameters_to_context(decoder, stream->codecpar);
        // 0 lets FFmpeg choose the number of threads; it has to be set before avcodec_open2.
        decoder->thread_count = 0;
        if (status >= 0) status = avcodec_open2(decoder, codec, nullptr);
        if (status < 0) return fail("cannot decode " + path + ": " + describe(status));
        return true;
    }

    // The next picture into frame; false at the end (ended set) or on failure.
    bool next(AVFrame* frame, bool& ended) {
        // The decoder is asked for a picture before any packet is read, because one packet can
        // yield no picture or several. A packet is fetched only when the decoder answers EAGAIN.
        while (true) {
            int status = avcodec_receive_frame(decoder, frame);
            if (status == 0) return true;
            if (status == AVERROR_EOF) {
                ended = true;
                return false;
            }
            if (status != AVERROR(EAGAIN)) return fail("cannot decode " + path + ": " + describe(status));
            if (flushed) {
                ended = true;
                return false;
            }
            status = av_read_frame(context, packet);
            if (status == AVERROR_EOF) {
                // The null packet switches the decoder to draining: pictures it held back for
                // reordering or threading still come out of avcodec_receive_frame above, until
                // that reports AVERROR_EOF.
                flushed = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (status < 0) return fail("cannot read " + path + ": " + describe(status));
            // For a packet of another stream, status keeps the non-negative value of
            // av_read_frame, so the check below passes and the loop goes on.
            if (packet->stream_index == streamIndex) status = avcodec_send_packet(decoder, packet);
            // Released before status is judged, so the failing return below leaves no packet data
            // referenced.
            av_packet_unref(packet);
            // Invalid data in one packet does not end the conversion; decoding goes on with the
            // packet after it.
            if (status < 0 && status != AVERROR_INVALIDDATA)
                return fail("cannot decode " + path + ": " + describe(status));
        }
    }
};

// The MP4 being written: its muxer, the H.264 encoder and, with sound, the AAC encoder.
struct Mp4Output {
    std::string path;
    AVFormatContext* muxer = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    // One picture buffer and one sound buffer serve the whole run. The encoders may still refer to
    // them after a send, so each is made writable before it is filled again.
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* converter = nullptr;
    long long soundSamples = 0;  // given to the AAC encoder
    std::string failure;

    // The file is closed before the muxer is freed, because avformat_free_context does not close
    // pb. After a successful finish() pb is already null. The streams belong to the muxer and go
    // with it.
    ~Mp4Output() {
        sws_freeContext(converter);
        av_packet_free(&packet);
        av_frame_free(&sound);
        av_frame_free(&picture);
        avcodec_free_context(&audio);
        avcodec_free_context(&video);
        if (muxer != nullptr) {
            if (muxer->pb != nullptr) avio_closep(&muxer->pb);
            avformat_free_context(muxer);
        }
    }

    bool fail(const std::string& reason) {
        if (failure.empty()) failure = reason;
        return false;
    }
    bool failWith(const std::string& what, int averror) { return fail(what + ": " + describe(averror)); }

    // Opens the encoders before avio_open touches the path, so a missing encoder fails before
    // that. The header comes last because the muxer needs every stream and its parameters by then.
    bool open(int width, int height, AVRational rate, const AVCodecContext* input, const SoundTrack* track,
              const ShareSettings& settings, video_levels::H264Level level) {
        // Naming the format makes the choice independent of the path's ending.
        int status = avformat_alloc_output_context2(&muxer, nullptr, "mp4", path.c_str());
        if (status < 0) return failWith("cannot set up an MP4 file", status);
        packet = av_packet_alloc();
        if (packet == nullptr) return fail("out of memory for the packets");
        if (!openVideo(width, height, rate, input, settings, level)) return false;
        if (track != nullptr && !openAudio(*track, settings)) return false;
        status = avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (status < 0) return failWith("cannot create " + path, status);
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        // The muxer may replace the streams' time bases here, which is why drain() rescales to the
        // stream's value instead of assuming the encoder's.
        status = avformat_write_header(muxer, &options);
        // avformat_write_header leaves the options it did not use in the dictionary, so it is
        // freed whether or not the call succeeded.
        av_dict_free(&options);
        if (status < 0) return failWith("cannot start " + path, status);
        return true;
    }

    bool openVideo(int width, int height, AVRational rate, const AVCodecContext* input,
                   const ShareSettings& settings, video_levels::H264Level level) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (codec == nullptr) return fail("FFmpeg has no H.264 encoder here (libx264)");
        video = avcodec_alloc_context3(codec);
        if (video == nullptr) return fail("out of memory for the H.264 encoder");
        video->width = width;
        video->height = height;
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, 1/25 s at 25 fps, so a picture's timestamp is simply its index.
        video->time_base = av_inv_q(rate);
        video->framerate = rate;
        // At 30000/1001 fps and 2 seconds this is 59.94, rounded to 60 frames. The lower bound of
        // 1 keeps a very short interval from rounding to 0.
        video->gop_size = std::max(1, static_cast<int>(std::lround(settings.keyFrameSeconds * av_q2d(rate))));
        video->level = level.idc;
        video->thread_count = 0;  // as many as the encoder finds useful; the library's default is one
        // Capped constant quality: the level's bit rate and buffer are never exceeded.
        video->rc_max_rate = level.maxBitRate;
        video->rc_buffer_size = static_cast<int>(level.maxBufferBits);
        // Our pictures are converted from BGR with BT.601's matrix in limited range; without the tag a
        // player takes BT.709 for HD sizes and shifts the colours.
        video->colorspace =
            input->colorspace != AVCOL_SPC_UNSPECIFIED ? input->colorspace : AVCOL_SPC_SMPTE170M;
        video->color_range = AVCOL_RANGE_MPEG;
        // MP4 keeps the encoder's parameter sets in the file header and not in the stream. The
        // flag must be set before avcodec_open2, which then produces them as extradata.
        if (muxer->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // These are libx264's own options, hence priv_data; they take effect only if set before
        // the encoder is opened.
        av_opt_set(video->priv_data, "preset", settings.preset.c_str(), 0);
        av_opt_set(video->priv_data, "profile", "high", 0);
        av_opt_set_double(video->priv_data, "crf", settings.quality, 0);
        int status = avcodec_open2(video, codec, nullptr);
        if (status < 0) return failWith("cannot open the H.264 encoder", status);
        videoStream = avformat_new_stream(muxer, nullptr);
        if (videoStream == nullptr) return fail("out of memory for the video stream");
        // Done after avcodec_open2 because the extradata copied here exists only from then on.
        status = avcodec_parameters_from_context(videoStream->codecpar, video);
        if (status < 0) return failWith("cannot describe the video stream", status);
        videoStream->time_base = video->time_base;
        videoStream->avg_frame_rate = rate;
        picture = av_frame_alloc();
        if (picture == nullptr) return fail("out of memory for the pictures");
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = width;
        picture->height = height;
        // Allocates according to the format and size set above, so those have to come first; 0
        // leaves the alignment to FFmpeg.
        if (av_frame_get_buffer(picture, 0) < 0) return fail("out of memory for the pictures");
        return true;
    }

    bool openAudio(const SoundTrack& track, const ShareSettings& settings) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (codec == nullptr) return fail("FFmpeg has no AAC encoder here");
        audio = avcodec_alloc_context3(codec);
        if (audio == nullptr) return fail("out of memory for the AAC encoder");
        // Planar float is also what SoundTrack delivers, so its read() can fill this frame's
        // planes directly.
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = track.sampleRate();
        av_channel_layout_default(&audio->ch_layout, track.channels());
        // Widened before multiplying; two channels at 64000 each give 128000 bit/s.
        audio->bit_rate = static_cast<int64_t>(settings.soundBitsPerChannel) * track.channels();
        // One tick is one sample, so sound timestamps are sample counts.
        audio->time_base = {1, track.sampleRate()};
        if (muxer->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int status = avcodec_open2(audio, codec, nullptr);
        if (status < 0) return failWith("cannot open the AAC encoder", status);
        audioStream = avformat_new_stream(muxer, nullptr);
        if (audioStream == nullptr) return fail("out of memory for the sound stream");
        status = avcodec_parameters_from_context(audioStream->codecpar, audio);
        if (status < 0) return failWith("cannot describe the sound stream", status);
        audioStream->time_base = audio->time_base;
        sound = av_frame_alloc();
        if (sound == nullptr) return fail("out of memory for the sound");
        sound->format = AV_SAMPLE_FMT_FLTP;
        sound->sample_rate = audio->sample_rate;
        av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        // The encoder sets frame_size when it is opened, so the buffer can be sized only now;
        // writeSound never asks for more than this.
        sound->nb_samples = audio->frame_size;
        if (av_frame_get_buffer(sound, 0) < 0) return fail("out of memory for the sound");
        return true;
    }

    // Hands what the encoder has finished to the muxer.
    bool drain(AVCodecContext* encoder, AVStream* stream) {
        // Has to run after every send, so that the encoder has room for the next one. EAGAIN (it
        // wants more input) and EOF (it is flushed) both end the loop normally.
        while (true) {
            int status = avcodec_receive_packet(encoder, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) return failWith("cannot encode for " + path, status);
            packet->stream_index = stream->index;
            // For example, picture 3 at 1/25 becomes 1536 in a stream whose time base is 1/12800.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            // Takes over the packet's data and leaves the packet blank, so it can be reused
            // without av_packet_unref. It also holds packets back as needed to interleave the two
            // streams in time order.
            status = av_interleaved_write_frame(muxer, packet);
            if (status < 0) return failWith("cannot write " + path, status);
        }
    }

    bool writePicture(const AVFrame* decoded, int64_t index) {
        // The encoder's size is fixed when it is opened. A smaller picture would make sws_scale
        // read past its edges, so it is refused; of a larger one only the top left part is used.
        if (decoded->width < video->width || decoded->height < video->height)
            return fail("frame " + std::to_string(index) + " is " + std::to_string(decoded->width) + "x" +
                        std::to_string(decoded->height) + ", the video before it " +
                        std::to_string(video->width) + "x" + std::to_string(video->height));
        // Returns the same converter while the size and pixel format stay the same, and replaces
        // it when the decoder changes its pixel format.
        converter = sws_getCachedContext(
            converter, video->width, video->height, static_cast<AVPixelFormat>(decoded->format), video->width,
            video->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (converter == nullptr) return fail("cannot convert the pictures of the video to yuv420p");
        // The encoder may still hold the previous picture; this gives a new buffer in that case,
        // so that pixels waiting to be encoded are not overwritten.
        if (av_frame_make_writable(picture) < 0) return fail("out of memory for the pictures");
        // Only the encoder's even width and height are read: an odd last column or row is left out.
        sws_scale(converter, decoded->data, decoded->linesize, 0, video->height, picture->data,
                  picture->linesize);
        picture->pts = index;
        const int status = avcodec_send_frame(video, picture);
        if (status < 0) return failWith("cannot encode frame " + std::to_string(index), status);
        return drain(video, videoStream);
    }

    // Encodes the sound up to sample total; a last piece shorter than a frame only when finishing.
    bool writeSound(SoundTrack& track, long long total, bool finishing) {
        const int frameSize = audio->frame_size;
        while (soundSamples < total) {
            const long long left = total - soundSamples;
            // At 25 fps, 48000 Hz and 1024 samples a frame, the first picture brings total to
            // 1920: one frame is encoded and 896 samples wait. The second brings it to 3840: two
            // more are encoded and 768 wait.
            if (left < frameSize && !finishing) return true;
            const int count = static_cast<int>(std::min<long long>(left, frameSize));
            // Must precede track.read(), since it may move the frame to new planes.
            if (av_frame_make_writable(sound) < 0) return fail("out of memory for the sound");
            if (!track.read(sound, count)) return fail(track.error());
            sound->pts = soundSamples;
            soundSamples += count;
            const int status = avcodec_send_frame(audio, sound);
            if (status < 0) return failWith("cannot encode the sound", status);
            if (!drain(audio, audioStream)) return false;
        }
        return true;
    }

    // The order matters: the encoders are emptied first, then the trailer is written, and then the
    // file is closed.
    bool finish() {
        for (AVCodecContext* encoder : {video, audio}) {
            if (encoder == nullptr) continue;
            // A null frame starts draining, so drain() now also gets the packets the encoder held
            // back and runs until EOF.
            avcodec_send_frame(encoder, nullptr);
            if (!drain(encoder, encoder == video ? videoStream : audioStream)) return false;
        }
        // With faststart this is where the index is moved ahead of the pictures, so the file must
        // still be open.
        int status = av_write_trailer(muxer);
        if (status < 0) return failWith("cannot finish " + path, status);
        // Buffered data may reach the disk only here, so a failing close counts as a failure to
        // write.
        status = avio_closep(&muxer->pb);
        if (status < 0) return failWith("cannot close " + path, status);
        return true;
    }
};

}  // namespace

// An empty error alone does not mean success: after a stop it is empty too, and stopped tells the
// two apart.
ShareResult makeShareableVideo(const ShareRequest& request, const std::function<void(int)>& progress,
                               const ShareSettings& settings) {
    ShareResult result;
    VideoInput input;
    input.path = request.video;
    if (!input.open()) {
        result.error = input.failure;
        return result;
    }
    std::unique_ptr<SoundTrack> track;
    if (!request.soundFile.empty()) {
        // Sound that was asked for but cannot be opened ends the whole conversion; no silent video
        // is made in its place.
        track = SoundTrack::open(request.soundFile, request.skipFrames, result.error);
        if (!track) return result;
        result.withSound = true;
        result.soundStart = track->startSeconds();
    }
    // Clearing the lowest bit rounds down to even, 801 to 800, because yuv420p stores one colour
    // sample for each 2x2 block.
    result.width = input.decoder->width & ~1;
    result.height = input.decoder->height & ~1;
    result.fps = av_q2d(input.rate);
    if (result.width < 2 || result.height < 2) {
        result.error = request.video + " has pictures of " + std::to_string(input.decoder->width) + "x" +
                       std::to_string(input.decoder->height) + ", too small to encode";
        return result;
    }
    const video_levels::H264Level level = video_levels::h264Level(result.width, result.height, result.fps);
    result.levelIdc = level.idc;
    result.levelFits = level.fits;

    // Declared before output and so destroyed after it: on an early return the MP4 is closed
    // before PendingFile goes away.
    PendingFile pending(request.output);
    Mp4Output output;
    output.path = pending.path();
    if (!output.open(result.width, result.height, input.rate, input.decoder, track.get(), settings, level)) {
        result.error = output.failure;
        return result;
    }
    // Sound samples that belong with the first k frames.
    const auto soundFor = [&](long long frames) {
        // Computed from the total each time so that rounding does not add up. At 30000/1001 fps
        // and 48000 Hz one frame is 1601.6 samples, rounded to 1602; five frames are exactly 8008,
        // where five times 1602 would be 8010.
        return track ? av_rescale_q(frames, av_inv_q(input.rate), {1, track->sampleRate()}) : 0;
    };
    AVFrame* decoded = av_frame_alloc();
    bool ended = false;
    // Recorded in output.failure because the error is taken from there at the end.
    bool ok = decoded != nullptr || output.fail("out of memory for the pictures");
    while (ok && !ended) {
        if (StopRequest::requested()) {
            result.stopped = true;
            break;
        }
        // False is a normal end when ended is set; otherwise the reason is in input.failure.
        if (!input.next(decoded, ended)) {
            ok = ended;
            break;
        }
        // frames is still the index of this picture, so the first one gets timestamp 0.
        ok = output.writePicture(decoded, result.frames);
        av_frame_unref(decoded);
        ++result.frames;
        // frames now includes the picture just written, so the sound is brought up to that
        // picture's end.
        if (ok && track) ok = output.writeSound(*track, soundFor(result.frames), false);
        if (progress) progress(result.frames);
    }
    av_frame_free(&decoded);
    // Neither finish() nor commit() runs after a stop.
    if (result.stopped) return result;
    if (ok && result.frames == 0) {
        result.error = request.video + " gives no frame";
        return result;
    }
    // Encodes the remainder held back for being shorter than a frame, so the sound ends with the
    // last picture.
    if (ok && track) ok = output.writeSound(*track, soundFor(result.frames), true);
    if (ok) ok = output.finish();
    if (!ok) {
        // A read failure ends the loop before output is used again, so at most one of the two
        // holds a reason.
        result.error = !input.failure.empty() ? input.failure : output.failure;
        return result;
    }
    // Must follow finish(), which has completed and closed the file by now.
    if (!pending.commit(result.error)) return result;
    return result;
}

}  // namespace share
