#include "stitching/run/camera_reader.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

namespace {

// The most bytes a container puts between the position its index gives a frame and the frame's data (AVI:
// the chunk's 8-byte header).
constexpr int64_t kLongestChunkHeader = 32;
// Decoding threads per camera, as OpenCV's reader asks for: the machine's cores, at most 16.
constexpr unsigned kMostDecodingThreads = 16;

std::string describe(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// Whether `frame` is an 8-bit BGR picture of the size with a row's worth of its buffer after its end.
bool hasSpareRow(const cv::Mat& frame, int width, int height) {
    if (frame.type() != CV_8UC3 || frame.cols != width || frame.rows != height || !frame.isContinuous() ||
        frame.u == nullptr || frame.u->data == nullptr)
        return false;
    // The rows of a header may be fewer than its buffer's: the buffer's own size says what follows them.
    const uchar* bufferEnd = frame.u->data + frame.u->size;
    const uchar* rowsEnd = frame.data + frame.step[0] * static_cast<size_t>(frame.rows);
    return bufferEnd - rowsEnd >= static_cast<std::ptrdiff_t>(frame.step[0]);
}

// The turn OpenCV's reader gives the frames of a stream with a display matrix, in degrees clockwise: 0, 90,
// 180 or 270 (the matrix's own angle, counter-clockwise, taken as clockwise, as that reader takes it).
int turnOf(const AVStream& stream) {
    const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr) return 0;
    const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(angle)) return 0;
    const int turn = static_cast<int>(std::lround(angle)) % 360;
    return turn < 0 ? turn + 360 : turn;
}

}  // namespace

struct CameraReader::Decoder {
    std::string path;
    AVFormatContext* container = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* conversion = nullptr;
    int stream = -1;
    AVRational timeBase{0, 1};
    int turn = 0;
    int64_t firstTimestamp = AV_NOPTS_VALUE;
    bool timed = true;  // every frame so far had a timestamp
    bool held = false;  // `picture` holds the next frame already (decoded where a seek landed)
    bool flushing = false;
    bool ended = false;
    int packetsRead = 0;
    int framesDecoded = 0;
    // Packets that gave no frame, by the decoding timestamp of the packet they came before (the decoder
    // gives its frames some packets later, so they are told to the frame decoded from that packet), and
    // those the decoder reported without saying which (told to the next frame it gives).
    std::deque<std::pair<int64_t, int>> lostBefore;
    int lostUnplaced = 0;
    // Where the container's index, as the file was opened, puts each frame; empty without such an index.
    std::vector<int64_t> indexed;
    int64_t lastIndexed = -1;  // the index entry of the last packet read, when the index lists it
    cv::Mat converted;  // the conversion's output at the coded size, for a frame of another size or turned
    std::string failure;

    ~Decoder() {
        sws_freeContext(conversion);
        av_packet_free(&packet);
        av_frame_free(&picture);
        avcodec_free_context(&codec);
        avformat_close_input(&container);
    }

    bool fail(const std::string& what, int averror) {
        failure = what + ": " + describe(averror);
        return false;
    }

    bool open() {
        int status = avformat_open_input(&container, path.c_str(), nullptr, nullptr);
        if (status < 0) return fail("cannot open " + path, status);
        status = avformat_find_stream_info(container, nullptr);
        if (status < 0) return fail("cannot read the streams of " + path, status);
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(container, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || decoder == nullptr) return fail(path + " holds no video FFmpeg can decode", stream);
        const AVStream& video = *container->streams[stream];
        timeBase = video.time_base;
        turn = turnOf(video);
        codec = avcodec_alloc_context3(decoder);
        if (codec == nullptr) return fail("out of memory for the decoder of " + path, AVERROR(ENOMEM));
        status = avcodec_parameters_to_context(codec, video.codecpar);
        if (status < 0) return fail("cannot set up the decoder of " + path, status);
        codec->pkt_timebase = video.time_base;
        codec->thread_count = static_cast<int>(
            std::min(kMostDecodingThreads, std::max(1u, std::thread::hardware_concurrency())));
        status = avcodec_open2(codec, decoder, nullptr);
        if (status < 0) return fail("cannot open the decoder of " + path, status);
        AVStream* indexedStream = container->streams[stream];
        const int entries = avformat_index_get_entries_count(indexedStream);
        for (int k = 0; k < entries; ++k) indexed.push_back(avformat_index_get_entry(indexedStream, k)->pos);
        std::sort(indexed.begin(), indexed.end());
        picture = av_frame_alloc();
        packet = av_packet_alloc();
        if (picture == nullptr || packet == nullptr)
            return fail("out of memory for " + path, AVERROR(ENOMEM));
        return true;
    }

    // The next decoded picture in `picture`; false at the end (or on a failure, said in `failure`).
    bool decodeNext() {
        if (held) {
            held = false;
            return true;
        }
        for (;;) {
            int status = avcodec_receive_frame(codec, picture);
            if (status == 0) return true;
            if (status == AVERROR_EOF) return false;
            if (status != AVERROR(EAGAIN)) {
                // A picture the decoder gave up on: its packet gave no frame.
                ++lostUnplaced;
                continue;
            }
            if (flushing) return false;
            status = av_read_frame(container, packet);
            if (status < 0) {
                // The end of the file, or a read that fails there: what the decoder holds still comes out.
                if (lastIndexed >= 0)
                    lostUnplaced += static_cast<int>(indexed.size()) - 1 - static_cast<int>(lastIndexed);
                flushing = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index != stream) {
                av_packet_unref(packet);
                continue;
            }
            ++packetsRead;
            int lost = swallowedBefore(packet->pos);
            const int64_t decodingTime = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            status = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            if (status < 0 && status != AVERROR(EAGAIN)) ++lost;
            if (lost > 0) lostBefore.emplace_back(decodingTime, lost);
        }
    }

    enum class Seek { Unsought, Landed, Lost };
    // CameraReader::seekBefore; Lost when the reader moved and did not land where the index said.
    Seek seekBefore(double seconds) {
        if (packetsRead > 0 || !(seconds > 0) || timeBase.num <= 0) return Seek::Unsought;
        AVStream* video = container->streams[stream];
        if (video->codecpar->video_delay > 0) return Seek::Unsought;
        const int entries = avformat_index_get_entries_count(video);
        // An index of every frame, as the container states their number: a demuxer that adds the key frames
        // it has read (a program stream's) lists neither all frames nor those not yet read.
        if (entries < 2 || video->nb_frames != entries) return Seek::Unsought;
        // The index in time order must be the packets in stored order, so that an entry's rank counts the
        // packets before it.
        std::vector<int64_t> positions;
        for (int k = 0; k < entries; ++k) positions.push_back(avformat_index_get_entry(video, k)->pos);
        if (!std::is_sorted(positions.begin(), positions.end())) return Seek::Unsought;
        // Times count from the first frame, whose time the index gives only where it is the stream's start.
        const int64_t origin = avformat_index_get_entry(video, 0)->timestamp;
        if (video->start_time != AV_NOPTS_VALUE && video->start_time != origin) return Seek::Unsought;
        // A moment on a frame's time is that frame's, whatever the rounding of its division.
        const int64_t target = origin + static_cast<int64_t>(std::floor(seconds / av_q2d(timeBase) + 1e-6));
        int key = 0;
        for (int k = 1; k < entries; ++k) {
            const AVIndexEntry* entry = avformat_index_get_entry(video, k);
            if (entry->timestamp > target) break;
            if (entry->flags & AVINDEX_KEYFRAME) key = k;
        }
        if (key == 0) return Seek::Unsought;
        const int64_t keyTime = avformat_index_get_entry(video, key)->timestamp;
        if (av_seek_frame(container, stream, keyTime, AVSEEK_FLAG_BACKWARD) < 0) return Seek::Lost;
        avcodec_flush_buffers(codec);
        firstTimestamp = origin;
        packetsRead = key;
        if (!decodeNext() || picture->best_effort_timestamp != keyTime || !picture->key_frame)
            return Seek::Lost;
        held = true;
        return Seek::Landed;
    }

    // Frames the index lists between this packet and the one before it that the stream does not give: damage
    // can take a frame's header or start code, and the demuxer or the parser then passes over the frame (or
    // joins what is left of it to the frame before), without an error and with timestamps that go on as if
    // nothing were missing. Counted only between packets the index lists (an entry may point at the chunk
    // header a few bytes before the packet's data), so that a container without a frame index adds nothing.
    int swallowedBefore(int64_t position) {
        const auto after = std::upper_bound(indexed.begin(), indexed.end(), position);
        if (position < 0 || after == indexed.begin() || position - *(after - 1) > kLongestChunkHeader) {
            lastIndexed = -1;
            return 0;
        }
        const int64_t entry = (after - 1) - indexed.begin();
        const int64_t swallowed = lastIndexed >= 0 && entry > lastIndexed ? entry - lastIndexed - 1 : 0;
        lastIndexed = entry;
        return static_cast<int>(swallowed);
    }

    // The packets without a frame before the frame just decoded (all of them at the end).
    int lostUpTo(int64_t decodingTime) {
        int lost = lostUnplaced;
        lostUnplaced = 0;
        while (!lostBefore.empty() &&
               (decodingTime == AV_NOPTS_VALUE || lostBefore.front().first == AV_NOPTS_VALUE ||
                lostBefore.front().first <= decodingTime)) {
            lost += lostBefore.front().second;
            lostBefore.pop_front();
        }
        return lost;
    }

    double secondsOf(const AVFrame& frame) {
        const int64_t timestamp = frame.best_effort_timestamp;
        if (timestamp == AV_NOPTS_VALUE) timed = false;
        if (!timed) return std::numeric_limits<double>::quiet_NaN();
        if (firstTimestamp == AV_NOPTS_VALUE) firstTimestamp = timestamp;
        return static_cast<double>(timestamp - firstTimestamp) * av_q2d(timeBase);
    }

    // The picture as OpenCV's reader gives it: converted at the coded size, cut to the frame, turned.
    bool convert(cv::Mat& frame) {
        const int width = picture->width, height = picture->height;
        const int codedWidth = std::max(codec->coded_width, width),
                  codedHeight = std::max(codec->coded_height, height);
        conversion = sws_getCachedContext(
            conversion, codedWidth, codedHeight, static_cast<AVPixelFormat>(picture->format), codedWidth,
            codedHeight, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (conversion == nullptr) {
            failure = "cannot convert the frames of " + path + " to BGR";
            return false;
        }
        // swscale's vector code may write past the end of a row, as FFmpeg's own buffers allow for: it writes
        // into rows with a spare row after them. A frame of the coded size, upright, is such a buffer itself
        // (its spare row stays behind its end); any other is converted aside and copied out.
        const bool direct = turn == 0 && codedWidth == width && codedHeight == height;
        cv::Mat& target = direct ? frame : converted;
        if (!hasSpareRow(target, codedWidth, codedHeight)) {
            const cv::Mat rows(codedHeight + 1, codedWidth, CV_8UC3);
            target = rows.rowRange(0, codedHeight);
        }
        uint8_t* const planes[4] = {target.data, nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(target.step[0]), 0, 0, 0};
        sws_scale(conversion, picture->data, picture->linesize, 0, codedHeight, planes, strides);
        if (direct) return true;
        const cv::Mat& coded = converted;
        const cv::Mat shown = coded(cv::Rect(0, 0, width, height));
        switch (turn) {
            case 90:
                cv::rotate(shown, frame, cv::ROTATE_90_CLOCKWISE);
                break;
            case 180:
                cv::rotate(shown, frame, cv::ROTATE_180);
                break;
            case 270:
                cv::rotate(shown, frame, cv::ROTATE_90_COUNTERCLOCKWISE);
                break;
            default:
                shown.copyTo(frame);
        }
        return true;
    }
};

std::unique_ptr<CameraReader> CameraReader::open(const std::string& path, std::string& error) {
    auto decoder = std::make_unique<Decoder>();
    decoder->path = path;
    if (!decoder->open()) {
        error = decoder->failure;
        return nullptr;
    }
    return std::unique_ptr<CameraReader>(new CameraReader(std::move(decoder)));
}

CameraReader::CameraReader(std::unique_ptr<Decoder> decoder) : decoder(std::move(decoder)) {}
CameraReader::~CameraReader() = default;

bool CameraReader::seekBefore(double seconds) {
    const Decoder::Seek seek = decoder->seekBefore(seconds);
    if (seek == Decoder::Seek::Lost) {
        // Back to the start, as opened.
        std::string error;
        auto again = open(decoder->path, error);
        if (again) {
            decoder = std::move(again->decoder);
        } else {
            decoder->failure = error;
            decoder->ended = true;
        }
    }
    return seek == Decoder::Seek::Landed;
}

CameraReader::Result CameraReader::read(cv::Mat& frame, CameraFrame& info) {
    Decoder& d = *decoder;
    info = CameraFrame();
    if (d.ended) return d.failure.empty() ? Result::End : Result::Failed;
    if (!d.decodeNext()) {
        d.ended = true;
        info.packetsWithoutFrame = d.lostUpTo(AV_NOPTS_VALUE);
        return d.failure.empty() ? Result::End : Result::Failed;
    }
    ++d.framesDecoded;
    info.packetsWithoutFrame = d.lostUpTo(d.picture->pkt_dts);
    info.seconds = d.secondsOf(*d.picture);
    const bool sideways = d.turn == 90 || d.turn == 270;
    info.size = sideways ? cv::Size(d.picture->height, d.picture->width)
                         : cv::Size(d.picture->width, d.picture->height);
    const bool converted = d.convert(frame);
    av_frame_unref(d.picture);
    return converted ? Result::Frame : Result::Failed;
}

const std::string& CameraReader::error() const { return decoder->failure; }

double CameraReader::framesPerSecond() const {
    Decoder& d = *decoder;
    const AVRational rate = av_guess_frame_rate(d.container, d.container->streams[d.stream], nullptr);
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}
int CameraReader::packets() const { return decoder->packetsRead; }
int CameraReader::frames() const { return decoder->framesDecoded; }
