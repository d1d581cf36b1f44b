/*
 * Joins segment files into one panorama by copying their video packets and renumbering them.
 * joinSegments first opens every segment and compares it with the first, so a misfit is refused
 * before any output is begun. It then opens the output with the first segment's codec parameters
 * and passes the segments in order through copyPackets, which share one running frame count. The
 * output is written under a pending path and takes its final name only after the stream has been
 * finished. Each helper reports a fault as text, which joinSegments prints before returning 1.
 */
#include "stitching/run/segment_join.h"

#include <iostream>
#include <memory>

#include "common/pending_file.h"
#include "stitching/run/panorama_writer.h"
#include "stitching/run/program_stream_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

std::string describe(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

std::string rateText(FrameRate rate) {
    return std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

// One segment's file, read packet by packet.
class SegmentFile {
  public:
    // nullptr, with the line to give in `error`, when the file holds no video FFmpeg can read.
    static std::unique_ptr<SegmentFile> open(const std::string& path, std::string& error) {
        // Owned from the start, so every early return closes whatever was opened. A failed
        // avformat_open_input leaves the container null, which avformat_close_input accepts.
        std::unique_ptr<SegmentFile> file(new SegmentFile(path));
        // Each step runs only if the one before succeeded, so `status` keeps the first failure for
        // the message. av_find_best_stream returns either a stream index or a negative error.
        int status = avformat_open_input(&file->container, path.c_str(), nullptr, nullptr);
        if (status >= 0) status = avformat_find_stream_info(file->container, nullptr);
        if (status >= 0)
            status = file->stream =
                av_find_best_stream(file->container, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (status < 0) {
            error = path + ": cannot be read as a video (" + describe(status) + ").";
            return nullptr;
        }
        AVStream* video = file->container->streams[file->stream];
        file->rate = exactFrameRate(av_q2d(av_guess_frame_rate(file->container, video, nullptr)));
        return file;
    }
    ~SegmentFile() { avformat_close_input(&container); }
    SegmentFile(const SegmentFile&) = delete;
    SegmentFile& operator=(const SegmentFile&) = delete;

    const std::string& path() const { return name; }
    // The reference points into the open container, so it is valid only as long as this object
    // lives.
    const AVCodecParameters& parameters() const { return *container->streams[stream]->codecpar; }
    FrameRate frameRate() const { return rate; }

    // The next packet of the video stream into `packet`; false at the end, or on a failed read with the
    // line to give in `error`.
    bool next(AVPacket& packet, std::string& error) {
        // Packets of other streams, such as sound, are dropped here, each unreferenced before the
        // packet is reused for the next read. At the end of the file `error` stays untouched,
        // which is how the caller tells an end from a failed read.
        for (;;) {
            const int status = av_read_frame(container, &packet);
            if (status == AVERROR_EOF) return false;
            if (status < 0) {
                error = name + ": cannot be read to its end (" + describe(status) + ").";
                return false;
            }
            if (packet.stream_index == stream) return true;
            av_packet_unref(&packet);
        }
    }

    // Why this segment cannot follow `first` in one file, or empty when it can.
    std::string misfit(const SegmentFile& first) const {
        const AVCodecParameters& mine = parameters();
        const AVCodecParameters& theirs = first.parameters();
        const std::string against = ", that of the first segment (" + first.path() + ") ";
        if (mine.codec_id != theirs.codec_id)
            return name + ": its video is " + avcodec_get_name(mine.codec_id) + against +
                   avcodec_get_name(theirs.codec_id) + ".";
        if (mine.width != theirs.width || mine.height != theirs.height)
            return name + ": its frames are " + sizeText(mine.width, mine.height) +
                   ", those of the first segment (" + first.path() + ") " +
                   sizeText(theirs.width, theirs.height) + ".";
        // Compared field by field, not as a quotient: 50/2 and 25/1 would count as different.
        if (rate.numerator != first.rate.numerator || rate.denominator != first.rate.denominator)
            return name + ": its frame rate is " + rateText(rate) + against + rateText(first.rate) + ".";
        return "";
    }

  private:
    // Private, so that `open` is the only way to get a SegmentFile and callers never hold one
    // without a container and a video stream.
    explicit SegmentFile(std::string path) : name(std::move(path)) {}

    std::string name;
    AVFormatContext* container = nullptr;
    int stream = -1;
    FrameRate rate{0, 1};
};

int refuse(const std::string& line) {
    std::cerr << line << std::endl;
    return 1;
}

// Copies the segment's packets to `output`, the frames before it counted in `frames`. Empty when done, else
// the line to give.
std::string copyPackets(SegmentFile& segment, ProgramStreamOutput& output, const std::string& shownAs,
                        int64_t& frames) {
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    if (!packet) return "Could not write " + shownAs + ": out of memory.";
    std::string error;
    int64_t copied = 0;
    while (segment.next(*packet, error)) {
        // Only the first packet is checked. If it were not a key frame, a decoder would predict it
        // from the previous segment's last frames, which are not the ones it was coded against.
        if (copied == 0 && (packet->flags & AV_PKT_FLAG_KEY) == 0) {
            av_packet_unref(packet.get());
            return segment.path() + ": does not start with a key frame, so its frames cannot follow others.";
        }
        // The stitcher's panoramas have no B-frames: each frame is shown in the order it is stored.
        packet->pts = packet->dts = frames + copied;
        // Timestamps count frames, so each packet lasts one: segments of 3 and 2 frames get 0, 1,
        // 2 and then 3, 4.
        packet->duration = 1;
        // The byte position belonged to the segment's file and means nothing in the output; -1
        // marks it unknown.
        packet->pos = -1;
        if (!output.write(*packet)) return "Could not write " + shownAs + ": " + output.error() + ".";
        ++copied;
    }
    // Checked before the count, so that a read failing at the very first packet is reported as
    // such and not as an empty segment.
    if (!error.empty()) return error;
    if (copied == 0) return segment.path() + ": holds no frame.";
    // Advanced only once the segment is complete, because the loop adds `copied` to it for each
    // timestamp.
    frames += copied;
    return "";
}

}  // namespace

int joinSegments(const std::string& output, const std::vector<std::string>& segments) {
    if (segments.empty()) return refuse("No segment to join.");
    std::vector<std::unique_ptr<SegmentFile>> files;
    for (const std::string& path : segments) {
        std::string error;
        files.push_back(SegmentFile::open(path, error));
        if (!files.back()) return refuse(error);
        // The first segment is compared with itself here, which always passes.
        const std::string misfit = files.back()->misfit(*files.front());
        if (!misfit.empty()) return refuse(misfit);
    }
    const SegmentFile& first = *files.front();
    const FrameRate rate = first.frameRate();
    // One check covers all segments, since misfit has already required equal rates.
    if (rate.numerator <= 0) return refuse(first.path() + ": states no frame rate.");

    // Declared before `joined`, so on every return the output stream is destroyed first and the
    // pending file after it.
    PendingFile pending(output);
    std::string error;
    const cv::Size size(first.parameters().width, first.parameters().height);
    std::unique_ptr<ProgramStreamOutput> joined = ProgramStreamOutput::open(
        pending.path(), output, first.parameters(), rate,
        panoramaBitRate(size, static_cast<double>(rate.numerator) / rate.denominator), error);
    if (!joined) return refuse("Could not write " + output + ": " + error + ".");
    int64_t frames = 0;
    for (const auto& segment : files) {
        const std::string fault = copyPackets(*segment, *joined, output, frames);
        if (!fault.empty()) return refuse(fault);
    }
    // Must come before the commit: the file may take its final name only when the stream has been
    // completed.
    if (!joined->finish()) return refuse("Could not write " + output + ": " + joined->error() + ".");
    if (!pending.commit(error)) return refuse("Could not write " + output + ": " + error + ".");
    std::cout << "Joined " << segments.size() << " segments: " << frames << " frame sets in " << output << "."
              << std::endl;
    return 0;
}
