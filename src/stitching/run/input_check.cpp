#include "stitching/run/input_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/shell_words.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Packets of the video stream read at most while looking for the first frame: a decoder with frame
// threads or reordering holds a few back, and a stream may start with packets it cannot use.
constexpr int kFirstFramePackets = 64;
// Bytes looked at to tell text from binary data.
constexpr size_t kSniffedBytes = 512;
// Bytes compared at each end of two files of the same size.
constexpr size_t kComparedBytes = 64 * 1024;
// A nominal rate further than this factor from the average of the timestamps is not the stream's rate
// (a container's clock rate, or a field rate).
constexpr double kMostRateFactor = 1.5;
// The rates cameras record at, for streams that state none: an average within this share of one is taken
// to be that rate with a few frames late or dropped.
constexpr double kStandardRateShare = 0.005;
constexpr FrameRate kStandardRates[] = {{24000, 1001}, {24, 1}, {25, 1},  {30000, 1001},  {30, 1}, {50, 1},
                                        {60000, 1001}, {60, 1}, {100, 1}, {120000, 1001}, {120, 1}};

std::string describe(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

bool valid(AVRational rate) { return rate.num > 0 && rate.den > 0; }
double valueOf(FrameRate rate) {
    return rate.denominator > 0 ? double(rate.numerator) / rate.denominator : 0;
}

FrameRate reduced(AVRational rate) {
    int numerator = 0, denominator = 1;
    av_reduce(&numerator, &denominator, rate.num, rate.den, INT32_MAX);
    return {numerator, denominator};
}

// The rate the stream's frames are timed at: the container's own (FFmpeg's r_frame_rate), else the one the
// codec states, else a standard rate close to the average; the average itself only as the last resort.
FrameRate nominalRate(const AVStream& stream, AVRational codecRate) {
    const double average = valid(stream.avg_frame_rate) ? av_q2d(stream.avg_frame_rate) : 0;
    for (AVRational candidate : {stream.r_frame_rate, codecRate}) {
        if (!valid(candidate)) continue;
        const double rate = av_q2d(candidate);
        if (average == 0 || (rate <= average * kMostRateFactor && rate * kMostRateFactor >= average))
            return reduced(candidate);
    }
    if (average == 0) return {0, 1};
    for (FrameRate standard : kStandardRates)
        if (std::fabs(valueOf(standard) - average) <= kStandardRateShare * average) return standard;
    return reduced(stream.avg_frame_rate);
}

std::string leadingBytes(const std::string& path, size_t count) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes(count, '\0');
    file.read(&bytes[0], static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return bytes;
}

bool looksLikeText(const std::string& bytes) {
    if (bytes.empty()) return false;
    for (unsigned char byte : bytes)
        if (byte < 0x20 && byte != '\n' && byte != '\r' && byte != '\t') return false;
    return true;
}

// An MP4 or MOV file starts with its type box; without the index FFmpeg finds no stream in it.
bool startsAsMp4(const std::string& start) { return start.size() >= 8 && start.compare(4, 4, "ftyp") == 0; }
const char* const kUnindexedMp4 =
    "is an MP4/MOV file without its index (the moov box, which a camera writes last): the recording or the "
    "copy was cut short";

// Why FFmpeg could not open the file at all, in the user's terms.
std::string unopenedReason(const std::string& path, int averror) {
    if (averror == AVERROR(EACCES) || averror == AVERROR(EISDIR))
        return "cannot be read (" + describe(averror) + ")";
    const std::string start = leadingBytes(path, kSniffedBytes);
    if (startsAsMp4(start)) return kUnindexedMp4;
    if (looksLikeText(start)) return "holds text, not a video";
    return "is not a video file FFmpeg can read (" + describe(averror) + ")";
}

// A file that FFmpeg opens but that holds no video to stitch.
std::string missingVideoReason(const std::string& path, const AVFormatContext& container) {
    if (container.nb_streams == 0 && startsAsMp4(leadingBytes(path, kSniffedBytes))) return kUnindexedMp4;
    bool sound = false, other = false;
    for (unsigned k = 0; k < container.nb_streams; ++k) {
        const AVMediaType type = container.streams[k]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO)
            sound = true;
        else
            other = true;
    }
    if (sound && !other) return "holds sound only, no video";
    if (sound || other) return "holds no video stream";
    return "holds no stream FFmpeg recognises";
}

bool isStillPicture(const AVFormatContext& container) {
    const std::string name = container.iformat->name;
    return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

// The video stream to stitch: the first that is not a cover picture.
int videoStream(const AVFormatContext& container) {
    for (unsigned k = 0; k < container.nb_streams; ++k) {
        const AVStream& stream = *container.streams[k];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(k);
    }
    return -1;
}

std::string codecName(const AVCodecParameters& parameters) {
    if (parameters.codec_id != AV_CODEC_ID_NONE) return avcodec_get_name(parameters.codec_id);
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    av_fourcc_make_string(tag, parameters.codec_tag);
    return std::string("an unknown codec (tag ") + tag + ")";
}

// Frames of the container's index whose data lie past the file's end: a file cut after its index was
// written (the index first, as a camera or a fast-start copy writes it).
std::string cutWarning(AVFormatContext& container, AVStream& stream) {
    const std::string format = container.iformat->name;
    if (format.find("mp4") == std::string::npos && format != "avi") return {};
    const int64_t fileBytes = container.pb ? avio_size(container.pb) : -1;
    const int entries = avformat_index_get_entries_count(&stream);
    if (fileBytes <= 0 || entries <= 0) return {};
    int whole = 0;
    for (int k = 0; k < entries; ++k) {
        const AVIndexEntry* entry = avformat_index_get_entry(&stream, k);
        if (entry != nullptr && entry->pos + entry->size <= fileBytes) ++whole;
    }
    if (whole == entries) return {};
    return "is cut short: its index lists " + std::to_string(entries) + " frames, the file holds " +
           std::to_string(whole) + " of them";
}

struct Decoding {
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ~Decoding() {
        avcodec_free_context(&decoder);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

// Decodes the stream's first frame; an empty string when it decodes whole, else what went wrong. The codec's
// own frame rate, where its headers state one, goes to codecRate.
std::string firstFrameProblem(AVFormatContext& container, int stream, const AVCodec& codec,
                              AVRational& codecRate) {
    Decoding decoding;
    if (decoding.packet == nullptr || decoding.frame == nullptr) return "cannot be looked at (out of memory)";
    decoding.decoder = avcodec_alloc_context3(&codec);
    if (decoding.decoder == nullptr ||
        avcodec_parameters_to_context(decoding.decoder, container.streams[stream]->codecpar) < 0)
        return "cannot be looked at (out of memory)";
    // One frame is wanted: frame threads would only hold it back.
    decoding.decoder->thread_type = FF_THREAD_SLICE;
    int status = avcodec_open2(decoding.decoder, &codec, nullptr);
    if (status < 0)
        return "cannot be decoded: FFmpeg's " + std::string(codec.name) + " decoder refuses it (" +
               describe(status) + ")";

    // The run pairs frames by their number: a first packet the decoder rejects, which a reader skips, would
    // put this camera a frame ahead of the others, so it counts as damage as much as a frame decoded with
    // errors.
    int packets = 0;
    bool decoded = false, ended = false, rejected = false;
    while (!decoded && !rejected && packets < kFirstFramePackets) {
        if (!ended) {
            status = av_read_frame(&container, decoding.packet);
            if (status < 0) {
                ended = true;
                avcodec_send_packet(decoding.decoder, nullptr);
            } else if (decoding.packet->stream_index != stream) {
                av_packet_unref(decoding.packet);
                continue;
            } else {
                ++packets;
                status = avcodec_send_packet(decoding.decoder, decoding.packet);
                av_packet_unref(decoding.packet);
                if (status < 0 && status != AVERROR(EAGAIN)) rejected = true;
            }
        }
        status = avcodec_receive_frame(decoding.decoder, decoding.frame);
        if (status == 0)
            decoded = true;
        else if (status != AVERROR(EAGAIN) && status != AVERROR_EOF)
            rejected = true;
        else if (ended)
            break;
    }
    codecRate = decoding.decoder->framerate;
    if (rejected || (!decoded && packets > 0))
        return "its first frame cannot be decoded: the file is damaged";
    if (!decoded) return "the file opens but gives no frame";
    if (decoding.frame->decode_error_flags != 0 || (decoding.frame->flags & AV_FRAME_FLAG_CORRUPT))
        return "its first frame is damaged (the decoder found errors in it)";
    return {};
}

struct OpenedContainer {
    AVFormatContext* context = nullptr;
    ~OpenedContainer() { avformat_close_input(&context); }
};

std::string rateDifference(const InputFacts& input, const InputFacts& first) {
    return input.path + ": runs at " + describeRate(input.rate) + " frames per second, the first input (" +
           first.path + ") at " + describeRate(first.rate);
}

}  // namespace

InputFacts probeInput(const std::string& path) {
    InputFacts facts;
    facts.path = path;
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        facts.problem =
            errno == ENOENT ? "no such file" : "cannot be read (" + std::string(std::strerror(errno)) + ")";
        return facts;
    }
    facts.device = file.st_dev;
    facts.inode = file.st_ino;
    facts.bytes = file.st_size;
    if (S_ISDIR(file.st_mode)) {
        facts.problem = "is a directory, not a video";
        return facts;
    }
    // A pipe or a device can be read only once, by the run itself.
    if (!S_ISREG(file.st_mode)) return facts;
    if (file.st_size == 0) {
        facts.problem = "is empty";
        return facts;
    }

    OpenedContainer container;
    int status = avformat_open_input(&container.context, path.c_str(), nullptr, nullptr);
    if (status < 0) {
        facts.problem = unopenedReason(path, status);
        return facts;
    }
    facts.format = container.context->iformat->name;
    if (facts.format == "tty") {  // FFmpeg shows a .txt file as a terminal's screen
        facts.problem = "holds text, not a video";
        return facts;
    }
    status = avformat_find_stream_info(container.context, nullptr);
    if (status < 0) {
        facts.problem = "is not a video file FFmpeg can read (" + describe(status) + ")";
        return facts;
    }
    const int stream = videoStream(*container.context);
    if (stream < 0) {
        facts.problem = missingVideoReason(path, *container.context);
        return facts;
    }
    AVStream& video = *container.context->streams[stream];
    const AVCodecParameters& parameters = *video.codecpar;
    facts.codec = codecName(parameters);
    facts.width = parameters.width;
    facts.height = parameters.height;
    if (isStillPicture(*container.context)) {
        facts.problem = "is a still picture (" + facts.codec + "), not a video";
        return facts;
    }
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr) {
        facts.problem = "holds video coded as " + facts.codec + ", which this FFmpeg cannot decode";
        return facts;
    }
    const AVPixelFormat pixels = static_cast<AVPixelFormat>(parameters.format);
    if (pixels != AV_PIX_FMT_NONE && !sws_isSupportedInput(pixels)) {
        const char* name = av_get_pix_fmt_name(pixels);
        facts.problem = "holds pictures in the pixel format " + std::string(name ? name : "?") +
                        ", which cannot be converted to colour frames";
        return facts;
    }
    facts.warning = cutWarning(*container.context, video);
    AVRational codecRate{0, 1};
    facts.problem = firstFrameProblem(*container.context, stream, *codec, codecRate);
    facts.rate = nominalRate(video, codecRate);
    return facts;
}

InputVerdict compareInputs(const std::vector<InputFacts>& inputs, SameContent sameContent) {
    InputVerdict verdict;
    const auto refuse = [&verdict](size_t input, const std::string& reason) {
        if (verdict.refused >= 0) return;
        verdict.refused = static_cast<int>(input);
        verdict.reason = reason;
    };
    for (size_t j = 1; j < inputs.size(); ++j)
        for (size_t i = 0; i < j; ++i) {
            const std::string earlier = "input #" + std::to_string(i + 1) + " (" + inputs[i].path + ")";
            if (inputs[i].inode != 0 && inputs[i].device == inputs[j].device &&
                inputs[i].inode == inputs[j].inode)
                refuse(j,
                       inputs[j].path + ": is the same file as " + earlier + "; each camera is given once.");
            else if (sameContent != nullptr && sameContent(inputs[i], inputs[j]))
                refuse(j, inputs[j].path + ": holds the same bytes as " + earlier +
                              "; each camera is given once.");
        }

    if (inputs.empty()) return verdict;
    const InputFacts& first = inputs.front();
    const double firstRate = valueOf(first.rate);
    if (firstRate <= 0) return verdict;
    for (size_t j = 1; j < inputs.size(); ++j) {
        const double rate = valueOf(inputs[j].rate);
        if (rate <= 0 || std::fabs(rate - firstRate) <= 1e-9 * firstRate) continue;
        const double drift = std::fabs(rate - firstRate);
        const std::string retime = retimeCommand(inputs[j].path, first.rate);
        if (drift <= kSameRateShare * firstRate) {
            std::ostringstream line;
            line << rateDifference(inputs[j], first) << ": its view drifts by a frame every "
                 << std::lround(1 / drift) << " seconds; to match them: " << retime;
            verdict.warnings.push_back(line.str());
        } else {
            std::ostringstream line;
            line.precision(3);
            line << rateDifference(inputs[j], first)
                 << ": frame sets pair frames by their number, so its view "
                 << "would drift by " << drift << " frames a second; retime it first: " << retime;
            refuse(j, line.str());
        }
    }
    return verdict;
}

bool sameBytes(const InputFacts& a, const InputFacts& b) {
    if (a.bytes != b.bytes || a.bytes <= 0) return false;
    std::ifstream first(a.path, std::ios::binary), second(b.path, std::ios::binary);
    if (!first || !second) return false;
    const auto block = [](std::ifstream& file, int64_t from) {
        std::string bytes(kComparedBytes, '\0');
        file.seekg(from);
        file.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
        file.clear();
        return bytes;
    };
    const int64_t tail = std::max<int64_t>(0, a.bytes - static_cast<int64_t>(kComparedBytes));
    return block(first, 0) == block(second, 0) && block(first, tail) == block(second, tail);
}

std::string describeRate(FrameRate rate) {
    std::ostringstream text;
    text.precision(5);
    text << valueOf(rate);
    return text.str();
}

std::string retimeCommand(const std::string& path, FrameRate rate) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot) : ".mp4";
    const std::string fraction = std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
    return "ffmpeg -i " + shellQuoted(path) + " -vf fps=" + fraction + " -c:a copy " +
           shellQuoted(stem + "-" + describeRate(rate) + "fps" + extension);
}
