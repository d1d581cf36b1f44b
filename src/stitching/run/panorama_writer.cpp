#include "stitching/run/panorama_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/video_levels.h"
#include "stitching/run/program_stream_timestamps.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/rational.h>
}

namespace {

constexpr int kGroupOfPictures = 12;
constexpr int kMinimumQuantiser = 3;
constexpr int kIoBufferBytes = 1 << 16;
// The largest decoder buffer a program stream can state (8191 KB, less the 6 KB the muxer adds itself),
// in bits. A key frame of a large panorama at the encoder's quality takes several megabytes.
constexpr int64_t kDecoderBufferBits = (8191 - 6) * 1024 * 8LL;
// The rate the muxer paces its clock by. At the old writer's rate (the average bit rate) frames above the
// average arrive late and the muxer complains; the encoder's quantiser floor lets frames exceed the
// average, up to about 520 Mbit/s for 6400x1500 noise at 29.97 fps. 1.5 Gbit/s is above that and below
// the most a program stream can state once the muxer adds its 5 % for headers.
constexpr int64_t kMuxRateBits = 1500000000;
// The largest time base denominator an MPEG-4 Visual stream can state (16 bits).
constexpr int kMpeg4MostTimeBase = 65535;

std::string describe(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// OpenCV's writer asks for a bit rate of 1.5 x width x height x frames per second.
int64_t oldWriterBitRate(cv::Size size, double fps) {
    double bitRate = std::min(fps * size.width * size.height, INT_MAX / 2.0);
    return std::min<int64_t>(static_cast<int64_t>(bitRate + 0.5) * 3 / 2, INT_MAX);
}

}  // namespace

FrameRate exactFrameRate(double fps) {
    if (!std::isfinite(fps) || fps <= 0) return {0, 1};
    // Continued-fraction convergents of fps, the first within 1e-9 of it relatively.
    long long previousNumerator = 0, previousDenominator = 1, numerator = 1, denominator = 0;
    double rest = fps;
    for (int term = 0; term < 20; ++term) {
        const double whole = std::floor(rest);
        const long long nextNumerator = static_cast<long long>(whole) * numerator + previousNumerator;
        const long long nextDenominator = static_cast<long long>(whole) * denominator + previousDenominator;
        if (nextNumerator > INT_MAX || nextDenominator > 65535) break;
        previousNumerator = numerator;
        previousDenominator = denominator;
        numerator = nextNumerator;
        denominator = nextDenominator;
        if (std::fabs(static_cast<double>(numerator) / denominator - fps) <= fps * 1e-9 || rest == whole)
            break;
        rest = 1.0 / (rest - whole);
    }
    return {static_cast<int>(numerator), static_cast<int>(denominator)};
}

FrameRate encodableFrameRate(FrameRate rate) {
    if (rate.numerator <= 0 || rate.denominator <= 0) return rate;
    int numerator = rate.numerator, denominator = rate.denominator;
    av_reduce(&numerator, &denominator, rate.numerator, rate.denominator, kMpeg4MostTimeBase);
    return {numerator, denominator};
}

struct PanoramaWriter::Output {
    int file = -1;
    std::string path;
    std::string shownAs;
    AVFormatContext* muxer = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ProgramStreamTimestamps timestamps;
    std::string failure;
    cv::Size size;
    int frames = 0;
    bool closed = false;

    Output() : timestamps([this](const uint8_t* data, size_t bytes) { return store(data, bytes); }) {}
    ~Output() { release(); }

    bool fail(const std::string& reason) {
        if (failure.empty()) failure = reason;
        return false;
    }
    bool failWith(const std::string& what, int averror) { return fail(what + ": " + describe(averror)); }

    bool store(const uint8_t* data, size_t bytes) {
        while (bytes > 0) {
            ssize_t done = ::write(file, data, bytes);
            if (done < 0 && errno == EINTR) continue;
            if (done < 0) return fail("cannot write " + shownAs + ": " + std::strerror(errno));
            data += done;
            bytes -= static_cast<size_t>(done);
        }
        return true;
    }

    static int writeOut(void* opaque, uint8_t* data, int bytes) {
        Output* self = static_cast<Output*>(opaque);
        if (self->timestamps.write(data, static_cast<size_t>(bytes))) return bytes;
        self->fail("cannot write " + self->shownAs + ": " + self->timestamps.error());
        return AVERROR(EIO);
    }

    bool openFile() {
        file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (file < 0) return fail("cannot create " + shownAs + ": " + std::strerror(errno));
        return true;
    }

    // Still reachable under a name: writing on into a removed file would only look like success.
    bool stillLinked() {
        struct stat status {};
        if (::fstat(file, &status) == 0 && status.st_nlink == 0)
            return fail(shownAs + " was removed while it was written");
        return true;
    }

    bool openEncoder(FrameRate rate, double fps, const PanoramaWriterSettings& settings) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (codec == nullptr) return fail("FFmpeg has no MPEG-4 Visual encoder");
        encoder = avcodec_alloc_context3(codec);
        if (encoder == nullptr) return fail("out of memory for the encoder");
        encoder->width = size.width;
        encoder->height = size.height;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->time_base = {rate.denominator, rate.numerator};
        encoder->framerate = {rate.numerator, rate.denominator};
        encoder->bit_rate = oldWriterBitRate(size, fps);
        encoder->qmin = kMinimumQuantiser;
        // The encoder raises a tolerance below one frame's bits to five frames' bits, with a warning;
        // asking for that value at once keeps the bytes and silences it.
        const double frameBits = encoder->bit_rate * av_q2d(encoder->time_base);
        if (encoder->bit_rate_tolerance < frameBits)
            encoder->bit_rate_tolerance =
                static_cast<int>(std::min(5 * frameBits, static_cast<double>(INT_MAX)));
        // Only the level byte of the sequence headers depends on this; the pictures are coded the same.
        encoder->level = video_levels::mpeg4SimpleProfileLevel(size.width, size.height, fps).level;
        encoder->gop_size = kGroupOfPictures;
        encoder->max_b_frames = 0;
        encoder->thread_type = FF_THREAD_SLICE;
        encoder->thread_count = std::max(1, std::min(settings.sliceThreads, size.height / 16));
        int status = avcodec_open2(encoder, codec, nullptr);
        if (status < 0) return failWith("cannot open the MPEG-4 encoder", status);
        return true;
    }

    bool openMuxer() {
        int status = avformat_alloc_output_context2(&muxer, nullptr, "mpeg", nullptr);
        if (status < 0) return failWith("cannot set up the program stream", status);
        stream = avformat_new_stream(muxer, nullptr);
        if (stream == nullptr) return fail("out of memory for the video stream");
        status = avcodec_parameters_from_context(stream->codecpar, encoder);
        if (status < 0) return failWith("cannot describe the video stream", status);
        stream->time_base = encoder->time_base;
        stream->avg_frame_rate = encoder->framerate;

        size_t propertiesSize = 0;
        AVCPBProperties* properties = av_cpb_properties_alloc(&propertiesSize);
        if (properties == nullptr) return fail("out of memory for the stream's buffer properties");
        properties->buffer_size = kDecoderBufferBits;
        properties->avg_bitrate = encoder->bit_rate;
        properties->max_bitrate = kMuxRateBits;
        status = av_stream_add_side_data(stream, AV_PKT_DATA_CPB_PROPERTIES,
                                         reinterpret_cast<uint8_t*>(properties), propertiesSize);
        if (status < 0) {
            av_free(properties);
            return failWith("cannot state the stream's buffer", status);
        }

        uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
        if (buffer == nullptr) return fail("out of memory for the output buffer");
        io = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &Output::writeOut, nullptr);
        if (io == nullptr) {
            av_free(buffer);
            return fail("out of memory for the output");
        }
        muxer->pb = io;
        muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
        status = avformat_write_header(muxer, nullptr);
        if (status < 0) return failWith("cannot start " + shownAs, status);
        return true;
    }

    // Hands the encoder's finished packets to the muxer, stamped on the stream's clock.
    bool drainEncoder() {
        while (true) {
            int status = avcodec_receive_packet(encoder, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) return failWith("cannot encode frame " + std::to_string(frames), status);
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            timestamps.frameQueued(packet->size, av_rescale_q(packet->pts, stream->time_base, {1, 90000}),
                                   av_rescale_q(packet->dts, stream->time_base, {1, 90000}));
            status = av_write_frame(muxer, packet);
            av_packet_unref(packet);
            if (status < 0) return failure.empty() ? failWith("cannot write " + shownAs, status) : false;
            if (!failure.empty()) return false;
        }
    }

    bool finish() {
        closed = true;
        if (!failure.empty()) return false;
        int status = avcodec_send_frame(encoder, nullptr);
        if (status < 0) return failWith("cannot finish encoding", status);
        if (!drainEncoder()) return false;
        status = av_write_trailer(muxer);
        if (status < 0) return failure.empty() ? failWith("cannot finish " + shownAs, status) : false;
        if (io->error < 0) return failure.empty() ? failWith("cannot write " + shownAs, io->error) : false;
        if (!timestamps.finish()) return fail("cannot finish " + shownAs + ": " + timestamps.error());
        if (!stillLinked()) return false;
        int fileToClose = file;
        file = -1;
        if (::close(fileToClose) != 0) return fail("cannot close " + shownAs + ": " + std::strerror(errno));
        return true;
    }

    void release() {
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (muxer != nullptr) {
            muxer->pb = nullptr;
            avformat_free_context(muxer);
            muxer = nullptr;
        }
        avcodec_free_context(&encoder);
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (file >= 0) ::close(file);
        file = -1;
    }
};

std::unique_ptr<PanoramaWriter> PanoramaWriter::open(const std::string& path, cv::Size frameSize,
                                                     FrameRate requested, std::string& error,
                                                     const PanoramaWriterSettings& settings) {
    const FrameRate rate = encodableFrameRate(requested);
    auto output = std::make_unique<Output>();
    output->path = path;
    output->shownAs = settings.shownAs.empty() ? path : settings.shownAs;
    output->size = encodedSize(frameSize);
    const double fps = static_cast<double>(rate.numerator) / rate.denominator;
    bool opened = false;
    if (output->size.width < 2 || output->size.height < 2)
        output->fail("a frame of " + std::to_string(frameSize.width) + "x" +
                     std::to_string(frameSize.height) + " cannot be encoded");
    else if (rate.numerator <= 0 || rate.denominator <= 0)
        output->fail("a frame rate of " + std::to_string(rate.numerator) + "/" +
                     std::to_string(rate.denominator) + " cannot be encoded");
    else
        opened = output->openFile() && output->openEncoder(rate, fps, settings) && output->openMuxer();
    if (opened) {
        output->frame = av_frame_alloc();
        output->packet = av_packet_alloc();
        if (output->frame == nullptr || output->packet == nullptr) opened = output->fail("out of memory");
    }
    if (!opened) {
        error = output->failure;
        return nullptr;
    }
    return std::unique_ptr<PanoramaWriter>(new PanoramaWriter(std::move(output)));
}

PanoramaWriter::PanoramaWriter(std::unique_ptr<Output> output) : output(std::move(output)) {}

PanoramaWriter::~PanoramaWriter() {
    if (!output->closed) output->finish();
}

cv::Size PanoramaWriter::frameSize() const { return output->size; }
const std::string& PanoramaWriter::error() const { return output->failure; }
int PanoramaWriter::framesWritten() const { return output->frames; }

bool PanoramaWriter::write(const EncoderPicture& picture) {
    Output& out = *output;
    if (out.closed) return out.fail("write after close");
    if (!out.failure.empty()) return false;
    if (picture.size() != out.size)
        return out.fail("frame " + std::to_string(out.frames) + " is " +
                        std::to_string(picture.size().width) + "x" + std::to_string(picture.size().height) +
                        ", the video " + std::to_string(out.size.width) + "x" +
                        std::to_string(out.size.height));
    // The frame points into the picture's planes; the encoder copies what it keeps.
    AVFrame* frame = out.frame;
    const int width = out.size.width, height = out.size.height;
    uint8_t* luma = picture.planarData().data;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    frame->data[0] = luma;
    frame->data[1] = luma + width * height;
    frame->data[2] = luma + width * height + width * height / 4;
    frame->linesize[0] = width;
    frame->linesize[1] = frame->linesize[2] = width / 2;
    frame->pts = out.frames;
    if (out.frames % kGroupOfPictures == 0 && !out.stillLinked()) return false;
    int status = avcodec_send_frame(out.encoder, frame);
    if (status < 0) return out.failWith("cannot encode frame " + std::to_string(out.frames), status);
    ++out.frames;
    return out.drainEncoder();
}

bool PanoramaWriter::close() {
    if (output->closed) return output->failure.empty();
    return output->finish();
}
