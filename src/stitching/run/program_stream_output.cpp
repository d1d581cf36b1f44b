/*
 * Turns encoded packets into a program stream on disk. A packet goes into FFmpeg's muxer, whose
 * output comes back through the writeOut callback, passes the timestamp filter and ends in store,
 * which writes to the file descriptor. The first failure met on this path is kept in one string,
 * and from then on write and finish return false. The caller opens once, writes the packets in
 * stream order and then calls finish, without which the end of the stream is not written.
 */
#include "stitching/run/program_stream_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stitching/run/program_stream_timestamps.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

// Size of the buffer between the muxer and writeOut. Its pieces need not end where a packet ends;
// the filter joins them again.
constexpr int kIoBufferBytes = 1 << 16;
// The largest decoder buffer a program stream can state (8191 KB, less the 6 KB the muxer adds itself),
// in bits. A key frame of a large panorama at the encoder's quality takes several megabytes.
constexpr int64_t kDecoderBufferBits = (8191 - 6) * 1024 * 8LL;
// The rate the muxer paces its clock by. At the old writer's rate (the average bit rate) frames above the
// average arrive late and the muxer complains; the encoder's quantiser floor lets frames exceed the
// average, up to about 520 Mbit/s for 6400x1500 noise at 29.97 fps. 1.5 Gbit/s is above that and below
// the most a program stream can state once the muxer adds its 5 % for headers.
constexpr int64_t kMuxRateBits = 1500000000;

// av_strerror fills in a generic text even for a code it does not know, so its result needs no
// check.
std::string describe(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

}  // namespace

// Both the filter's sink and the AVIO context hold this object's address, so it has to stay where
// it was allocated; ProgramStreamOutput keeps it behind a unique_ptr.
struct ProgramStreamOutput::Muxer {
    int file = -1;
    std::string path;
    std::string shownAs;
    AVFormatContext* muxer = nullptr;
    AVIOContext* io = nullptr;
    AVStream* stream = nullptr;
    AVRational frameTime{1, 1};  // the time base the caller counts frames in
    ProgramStreamTimestamps timestamps;
    std::string failure;
    bool finished = false;

    Muxer() : timestamps([this](const uint8_t* data, size_t bytes) { return store(data, bytes); }) {}
    ~Muxer() { release(); }

    // Keeps the first reason: a failed disk write comes back from the muxer as a plain I/O error,
    // which must not replace the message that names the cause.
    bool fail(const std::string& reason) {
        if (failure.empty()) failure = reason;
        return false;
    }
    bool failWith(const std::string& what, int averror) { return fail(what + ": " + describe(averror)); }

    // One call may take fewer bytes than asked: of 65536 bytes with 40000 taken, the loop goes on
    // with the other 25536. An interrupted call is simply repeated.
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
        Muxer* self = static_cast<Muxer*>(opaque);
        if (self->timestamps.write(data, static_cast<size_t>(bytes))) return bytes;
        // If store failed, its message is already recorded and this one is dropped; it stays when
        // the filter itself refused the bytes.
        self->fail("cannot write " + self->shownAs + ": " + self->timestamps.error());
        return AVERROR(EIO);
    }

    bool openFile() {
        // Empties an existing file. O_NOFOLLOW makes the call fail when the last part of the path
        // is a symbolic link, instead of truncating the link's target.
        file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (file < 0) return fail("cannot create " + shownAs + ": " + std::strerror(errno));
        return true;
    }

    bool stillLinked() {
        struct stat status {};
        // Asks the descriptor, not the path, so a rename does not count as a removal. If fstat
        // itself fails, the file is taken to be still there.
        if (::fstat(file, &status) == 0 && status.st_nlink == 0)
            return fail(shownAs + " was removed while it was written");
        return true;
    }

    // Everything about the stream has to be set before avformat_write_header, which reads it. A
    // return half way leaves the parts built so far to release().
    bool openMuxer(const AVCodecParameters& video, FrameRate rate, int64_t averageBitRate) {
        int status = avformat_alloc_output_context2(&muxer, nullptr, "mpeg", nullptr);
        if (status < 0) return failWith("cannot set up the program stream", status);
        stream = avformat_new_stream(muxer, nullptr);
        if (stream == nullptr) return fail("out of memory for the video stream");
        status = avcodec_parameters_copy(stream->codecpar, &video);
        if (status < 0) return failWith("cannot describe the video stream", status);
        // A tag is the source container's (an AVI's fourcc); the program stream states the codec its way.
        stream->codecpar->codec_tag = 0;
        // A time base is the inverse of the rate: at 30000/1001, frame n is shown at n x
        // 1001/30000 seconds.
        frameTime = {rate.denominator, rate.numerator};
        stream->time_base = frameTime;
        stream->avg_frame_rate = {rate.numerator, rate.denominator};

        size_t propertiesSize = 0;
        AVCPBProperties* properties = av_cpb_properties_alloc(&propertiesSize);
        if (properties == nullptr) return fail("out of memory for the stream's buffer properties");
        properties->buffer_size = kDecoderBufferBits;
        properties->avg_bitrate = averageBitRate;
        properties->max_bitrate = kMuxRateBits;
        status = av_stream_add_side_data(stream, AV_PKT_DATA_CPB_PROPERTIES,
                                         reinterpret_cast<uint8_t*>(properties), propertiesSize);
        if (status < 0) {
            // The stream owns the properties only once they were added, so after a failure they
            // are freed here.
            av_free(properties);
            return failWith("cannot state the stream's buffer", status);
        }

        uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
        if (buffer == nullptr) return fail("out of memory for the output buffer");
        // Opened for writing with no seek callback: the output is strictly sequential, as the
        // filter's byte counting needs.
        io = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &Muxer::writeOut, nullptr);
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

    bool write(AVPacket& packet) {
        if (finished) return fail("write after the end of " + shownAs);
        if (!failure.empty()) return false;
        packet.stream_index = stream->index;
        // The muxer may have replaced the stream's time base while writing the header, so the
        // frame count is converted to what it is now. With 1/90000, frame 1 at 30000/1001 becomes
        // 3003.
        av_packet_rescale_ts(&packet, frameTime, stream->time_base);
        // Must come before av_write_frame, which can already send this frame's bytes through the
        // filter.
        timestamps.frameQueued(packet.size, av_rescale_q(packet.pts, stream->time_base, {1, 90000}),
                               av_rescale_q(packet.dts, stream->time_base, {1, 90000}));
        const int status = av_write_frame(muxer, &packet);
        // av_write_frame leaves the reference with its caller, so it is dropped here whether or
        // not the write succeeded.
        av_packet_unref(&packet);
        if (status < 0) return failure.empty() ? failWith("cannot write " + shownAs, status) : false;
        // The callback may have recorded a failure even where the muxer returned success.
        return failure.empty();
    }

    // The order matters: the trailer pushes the remaining bytes through the filter, the filter
    // then gives out what it held back, and only after that is the file checked and closed.
    bool finish() {
        finished = true;
        if (!failure.empty()) return false;
        int status = av_write_trailer(muxer);
        if (status < 0) return failure.empty() ? failWith("cannot finish " + shownAs, status) : false;
        if (io->error < 0) return failure.empty() ? failWith("cannot write " + shownAs, io->error) : false;
        if (!timestamps.finish()) return fail("cannot finish " + shownAs + ": " + timestamps.error());
        if (!stillLinked()) return false;
        int fileToClose = file;
        // Cleared before closing, so that release() does not close the same descriptor again when
        // close reports an error.
        file = -1;
        if (::close(fileToClose) != 0) return fail("cannot close " + shownAs + ": " + std::strerror(errno));
        return true;
    }

    // Also serves a half-built object, hence the null checks. The buffer is freed through io
    // because FFmpeg may have replaced the one allocated in openMuxer, and pb is cleared so the
    // format context keeps no pointer to the freed io. No trailer is written here.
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
        if (file >= 0) ::close(file);
        file = -1;
    }
};

std::unique_ptr<ProgramStreamOutput> ProgramStreamOutput::open(const std::string& path,
                                                               const std::string& shownAs,
                                                               const AVCodecParameters& stream,
                                                               FrameRate rate, int64_t averageBitRate,
                                                               std::string& error) {
    auto muxer = std::make_unique<Muxer>();
    muxer->path = path;
    muxer->shownAs = shownAs.empty() ? path : shownAs;
    if (!muxer->openFile() || !muxer->openMuxer(stream, rate, averageBitRate)) {
        error = muxer->failure;
        return nullptr;
    }
    return std::unique_ptr<ProgramStreamOutput>(new ProgramStreamOutput(std::move(muxer)));
}

ProgramStreamOutput::ProgramStreamOutput(std::unique_ptr<Muxer> muxer) : muxer(std::move(muxer)) {}
// Defined here because destroying the unique_ptr needs the complete Muxer.
ProgramStreamOutput::~ProgramStreamOutput() = default;

bool ProgramStreamOutput::write(AVPacket& packet) { return muxer->write(packet); }
bool ProgramStreamOutput::finish() { return muxer->finish(); }
bool ProgramStreamOutput::stillLinked() { return muxer->stillLinked(); }
bool ProgramStreamOutput::fail(const std::string& reason) { return muxer->fail(reason); }
const std::string& ProgramStreamOutput::error() const { return muxer->failure; }
