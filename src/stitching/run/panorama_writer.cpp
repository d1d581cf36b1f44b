/*
 * Encodes panoramas as MPEG-4 Visual through FFmpeg and passes the packets to a
 * ProgramStreamOutput. open settles the rate and size, then opens the encoder before the file,
 * because the stream's description is copied from the opened encoder. Each write sends one picture
 * and drains the packets that are ready; close, or else the destructor, flushes the rest and
 * finishes the file. The first failure is kept in Output and makes later writes return false.
 */
#include "stitching/run/panorama_writer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "common/video_levels.h"
#include "stitching/run/program_stream_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/rational.h>
}

namespace {

constexpr int kMinimumQuantiser = 3;
// The largest time base denominator an MPEG-4 Visual stream can state (16 bits).
constexpr int kMpeg4MostTimeBase = 65535;

std::string describe(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

}  // namespace

// One and a half bits per pixel: 1920x1080 at 25 frames a second gives 51,840,000 pixels and
// 77,760,000 bits a second. The product is held to half of INT_MAX first, so the result stays
// within an int.
int64_t panoramaBitRate(cv::Size size, double fps) {
    double bitRate = std::min(fps * size.width * size.height, INT_MAX / 2.0);
    return std::min<int64_t>(static_cast<int64_t>(bitRate + 0.5) * 3 / 2, INT_MAX);
}

// Turns a decimal rate into a fraction: 12.5 gives 12/1, then the remainder 0.5 inverts to 2 and
// gives (2 * 12 + 1) / 2 = 25/2. A rate that is not finite and positive becomes 0/1, which
// PanoramaWriter::open refuses.
FrameRate exactFrameRate(double fps) {
    if (!std::isfinite(fps) || fps <= 0) return {0, 1};
    // Continued-fraction convergents of fps, the first within 1e-9 of it relatively.
    long long previousNumerator = 0, previousDenominator = 1, numerator = 1, denominator = 0;
    double rest = fps;
    for (int term = 0; term < 20; ++term) {
        const double whole = std::floor(rest);
        const long long nextNumerator = static_cast<long long>(whole) * numerator + previousNumerator;
        const long long nextDenominator = static_cast<long long>(whole) * denominator + previousDenominator;
        // The last convergent within both limits stands when the next would pass one.
        if (nextNumerator > INT_MAX || nextDenominator > 65535) break;
        previousNumerator = numerator;
        previousDenominator = denominator;
        numerator = nextNumerator;
        denominator = nextDenominator;
        // A rest with no fraction ends the search here, before the line below would divide by
        // zero.
        if (std::fabs(static_cast<double>(numerator) / denominator - fps) <= fps * 1e-9 || rest == whole)
            break;
        rest = 1.0 / (rest - whole);
    }
    return {static_cast<int>(numerator), static_cast<int>(denominator)};
}

// The numerator becomes the denominator of the encoder's time base, so both terms are brought
// within its limit: 90000/3003 becomes 30000/1001 exactly, while a fraction still too large after
// reduction is approximated. A rate that is not positive comes back as it is, for open to name in
// its error.
FrameRate encodableFrameRate(FrameRate rate) {
    if (rate.numerator <= 0 || rate.denominator <= 0) return rate;
    int numerator = rate.numerator, denominator = rate.denominator;
    av_reduce(&numerator, &denominator, rate.numerator, rate.denominator, kMpeg4MostTimeBase);
    return {numerator, denominator};
}

struct PanoramaWriter::Output {
    std::string path;
    std::string shownAs;
    AVCodecContext* encoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::unique_ptr<ProgramStreamOutput> file;
    std::string failure;
    cv::Size size;
    int frames = 0;  // given to the encoder
    int unstored = 0;
    bool closed = false;

    // Also runs after a failed open, when some of these are still null; FFmpeg's free functions
    // accept that.
    ~Output() {
        file.reset();
        avcodec_free_context(&encoder);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    // Keeps the first reason, as later failures tend to follow from it, and returns false so that
    // callers can return the call itself.
    bool fail(const std::string& reason) {
        if (failure.empty()) failure = reason;
        return false;
    }
    bool failWith(const std::string& what, int averror) { return fail(what + ": " + describe(averror)); }
    bool fileFailed() { return fail(file->error()); }

    bool openEncoder(FrameRate rate, double fps, const PanoramaWriterSettings& settings) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (codec == nullptr) return fail("FFmpeg has no MPEG-4 Visual encoder");
        encoder = avcodec_alloc_context3(codec);
        if (encoder == nullptr) return fail("out of memory for the encoder");
        encoder->width = size.width;
        encoder->height = size.height;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick lasts one frame, so timestamps are plain frame numbers.
        encoder->time_base = {rate.denominator, rate.numerator};
        encoder->framerate = {rate.numerator, rate.denominator};
        encoder->bit_rate = panoramaBitRate(size, fps);
        encoder->qmin = kMinimumQuantiser;
        // The encoder raises a tolerance below one frame's bits to five frames' bits, with a warning;
        // asking for that value at once keeps the bytes and silences it.
        const double frameBits = encoder->bit_rate * av_q2d(encoder->time_base);
        if (encoder->bit_rate_tolerance < frameBits)
            encoder->bit_rate_tolerance =
                static_cast<int>(std::min(5 * frameBits, static_cast<double>(INT_MAX)));
        // Only the level byte of the sequence headers depends on this; the pictures are coded the same.
        encoder->level = video_levels::mpeg4SimpleProfileLevel(size.width, size.height, fps).level;
        encoder->gop_size = kPanoramaGroupOfPictures;
        // Without B pictures packets leave in the order the frames went in, which lets
        // drainEncoder drop the warm-up by timestamp.
        encoder->max_b_frames = 0;
        encoder->thread_type = FF_THREAD_SLICE;
        // A slice holds at least one row of 16-pixel macroblocks, so more threads than rows would
        // have no work; a height under 16 or a setting below 1 still gives one thread.
        encoder->thread_count = std::max(1, std::min(settings.sliceThreads, size.height / 16));
        int status = avcodec_open2(encoder, codec, nullptr);
        if (status < 0) return failWith("cannot open the MPEG-4 encoder", status);
        return true;
    }

    bool openFile(FrameRate rate) {
        AVCodecParameters* parameters = avcodec_parameters_alloc();
        if (parameters == nullptr) return fail("out of memory for the video stream");
        int status = avcodec_parameters_from_context(parameters, encoder);
        std::string error;
        if (status >= 0)
            file = ProgramStreamOutput::open(path, shownAs, *parameters, rate, encoder->bit_rate, error);
        avcodec_parameters_free(&parameters);
        // Tested before `file`, since in this case the output was not opened and `error` is empty.
        if (status < 0) return failWith("cannot describe the video stream", status);
        return file ? true : fail(error);
    }

    // Hands the encoder's finished packets to the file, stamped in frames.
    bool drainEncoder() {
        while (true) {
            int status = avcodec_receive_packet(encoder, packet);
            // EAGAIN means the encoder wants another frame, and EOF that it is fully flushed; both
            // are normal ends.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) return failWith("cannot encode frame " + std::to_string(frames), status);
            if (packet->pts < unstored) {
                av_packet_unref(packet);
                continue;
            }
            packet->pts -= unstored;
            packet->dts -= unstored;
            if (!file->write(*packet)) return fileFailed();
        }
    }

    bool finish() {
        // Set before anything can fail, so that neither close nor the destructor flushes a second
        // time.
        closed = true;
        if (!failure.empty()) return false;
        // A null frame tells the encoder that no more will come, and the drain then runs to EOF.
        int status = avcodec_send_frame(encoder, nullptr);
        if (status < 0) return failWith("cannot finish encoding", status);
        if (!drainEncoder()) return false;
        return file->finish() || fileFailed();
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
    output->unstored = std::max(0, settings.unstoredFrames);
    const double fps = static_cast<double>(rate.numerator) / rate.denominator;
    bool opened = false;
    // Judged on the size and rate as they will be encoded, not as requested.
    if (output->size.width < 2 || output->size.height < 2)
        output->fail("a frame of " + std::to_string(frameSize.width) + "x" +
                     std::to_string(frameSize.height) + " cannot be encoded");
    else if (rate.numerator <= 0 || rate.denominator <= 0)
        output->fail("a frame rate of " + std::to_string(rate.numerator) + "/" +
                     std::to_string(rate.denominator) + " cannot be encoded");
    else
        opened = output->openEncoder(rate, fps, settings) && output->openFile(rate);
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

// A failure while finishing here goes unreported; a caller who needs to know calls close first.
PanoramaWriter::~PanoramaWriter() {
    if (!output->closed) output->finish();
}

cv::Size PanoramaWriter::frameSize() const { return output->size; }
const std::string& PanoramaWriter::error() const { return output->failure; }
// Frames given to the encoder less the warm-up: 10 given with 3 unstored count as 7, and 2 given
// as 0.
int PanoramaWriter::framesWritten() const { return std::max(0, output->frames - output->unstored); }

bool PanoramaWriter::write(const EncoderPicture& picture) {
    Output& out = *output;
    if (out.closed) return out.fail("write after close");
    if (!out.failure.empty()) return false;
    // The plane offsets below are worked out from the video's size, so a picture of another size
    // would be read at the wrong places.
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
    // The planes lie end to end without padding: at 1920x1080 the second starts at byte 2,073,600
    // and the third a quarter of that further on, at 2,592,000.
    frame->data[1] = luma + width * height;
    frame->data[2] = luma + width * height + width * height / 4;
    frame->linesize[0] = width;
    frame->linesize[1] = frame->linesize[2] = width / 2;
    frame->pts = out.frames;
    // The first stored frame starts a group of pictures whatever the warm-up's length.
    frame->pict_type =
        out.unstored > 0 && out.frames == out.unstored ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    // Asked once per group of pictures rather than for each frame, and before the frame is sent.
    if (out.frames % kPanoramaGroupOfPictures == 0 && !out.file->stillLinked()) return out.fileFailed();
    int status = avcodec_send_frame(out.encoder, frame);
    if (status < 0) return out.failWith("cannot encode frame " + std::to_string(out.frames), status);
    ++out.frames;
    // Draining after each frame keeps the encoder ready for the next, as a refusal for a full
    // queue would count as a failure above.
    return out.drainEncoder();
}

// Calling it again is harmless and tells whether a failure has been recorded.
bool PanoramaWriter::close() {
    if (output->closed) return output->failure.empty();
    return output->finish();
}
