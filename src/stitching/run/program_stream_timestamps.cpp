/*
 * Cuts the muxer's output into program stream units and passes them to the sink, rewriting video
 * packets whose timestamps do not match the frames that start in them. Frames and packets are
 * matched by byte position in the video stream: frameQueued counts the bytes announced,
 * passVideoPacket the bytes that come out. A frame therefore has to be queued before its bytes
 * arrive. Bytes held back at the end of one packet wait in carried for the next one, the end code
 * or finish.
 */
#include "stitching/run/program_stream_timestamps.h"

#include <algorithm>

namespace {

constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kEndCode = 0xB9;
constexpr uint8_t kSystemHeader = 0xBB;
// The packet's length field has 16 bits.
constexpr size_t kMaxPacketLength = 0xFFFF;
// Readers find a frame by its four-byte start code, and miss its timestamp when the code is cut in two.
constexpr int64_t kFrameStartBytes = 4;

bool isVideoStream(uint8_t id) { return (id & 0xF0) == 0xE0; }

// Joins the 33 bits spread over five bytes as 3, 8, 7, 8 and 7, skipping the marker bits between
// them. The bytes 21 00 01 17 77 (hex) give 23 x 128 + 59 = 3003.
int64_t readTimestamp(const uint8_t* b) {
    return (static_cast<int64_t>((b[0] >> 1) & 7) << 30) | (static_cast<int64_t>(b[1]) << 22) |
           (static_cast<int64_t>(b[2] >> 1) << 15) | (static_cast<int64_t>(b[3]) << 7) | (b[4] >> 1);
}

// The inverse of readTimestamp. The marker is 2 for a presentation time alone, 3 for one followed
// by a decoding time, and 1 for that decoding time. Bits above the 33rd are cut off.
void putTimestamp(std::vector<uint8_t>& out, int marker, int64_t t) {
    out.push_back(static_cast<uint8_t>((marker << 4) | (((t >> 30) & 7) << 1) | 1));
    out.push_back(static_cast<uint8_t>((t >> 22) & 0xFF));
    out.push_back(static_cast<uint8_t>((((t >> 15) & 0x7F) << 1) | 1));
    out.push_back(static_cast<uint8_t>((t >> 7) & 0xFF));
    out.push_back(static_cast<uint8_t>(((t & 0x7F) << 1) | 1));
}

}  // namespace

ProgramStreamTimestamps::ProgramStreamTimestamps(Sink sink) : sink(std::move(sink)) {}

void ProgramStreamTimestamps::frameQueued(size_t size, int64_t pts, int64_t dts) {
    // A frame starts where the sizes queued before it end: sizes 1500 and 700 give the offsets 0
    // and 1500, and the next frame starts at 2200.
    frames.push_back({queuedBytes, pts, dts});
    queuedBytes += static_cast<int64_t>(size);
}

// The result can be larger than available, because the length is known from the header before the
// rest has arrived; write() makes that comparison.
long ProgramStreamTimestamps::unitLength(const uint8_t* b, size_t available) const {
    if (available < 4) return 0;
    if (b[0] != 0 || b[1] != 0 || b[2] != 1) return -1;
    const uint8_t code = b[3];
    if (code == kEndCode) return 4;
    if (code == kPackStart) {
        if (available < 5) return 0;
        if ((b[4] & 0xF0) == 0x20) return 12;  // MPEG-1 pack header
        if ((b[4] & 0xC0) != 0x40) return -1;
        if (available < 14) return 0;
        // An MPEG-2 pack header: 14 bytes plus the stuffing counted in the low three bits of the
        // last one, so FA (hex) there gives 16.
        return 14 + (b[13] & 7);
    }
    // Lower codes belong inside the video data; finding one here means the unit borders are lost.
    if (code < kSystemHeader) return -1;
    if (available < 6) return 0;
    // The length field leaves out the six bytes up to its own end: 07 EC (hex) is 2028, so the
    // unit has 2034 bytes.
    return 6 + ((b[4] << 8) | b[5]);
}

bool ProgramStreamTimestamps::write(const uint8_t* data, size_t size) {
    if (!failure.empty()) return false;
    pending.insert(pending.end(), data, data + size);
    size_t used = 0;
    while (true) {
        long length = unitLength(pending.data() + used, pending.size() - used);
        if (length < 0) return fail("the muxer wrote bytes that are not a program stream unit");
        if (length == 0 || static_cast<size_t>(length) > pending.size() - used) break;
        const uint8_t* unit = pending.data() + used;
        // The end code must come last, so held-back bytes are sent ahead of it.
        bool stored = isVideoStream(unit[3])                   ? passVideoPacket(unit, length)
                      : unit[3] == kEndCode && !flushCarried() ? false
                                                               : sink(unit, length);
        if (!stored) return failure.empty() ? fail("the output could not be written") : false;
        used += length;
    }
    // Removed in one go after the loop, since unit points into pending while units are handled.
    pending.erase(pending.begin(), pending.begin() + used);
    return true;
}

// Covers a stream without an end code; after one, carried is already empty and the flush does
// nothing.
bool ProgramStreamTimestamps::finish() {
    if (!failure.empty()) return false;
    if (!pending.empty()) return fail("the muxer's output ended inside a unit");
    return flushCarried() || (failure.empty() ? fail("the output could not be written") : false);
}

bool ProgramStreamTimestamps::passVideoPacket(const uint8_t* packet, size_t length) {
    // An MPEG-1 packet header: stuffing, an optional buffer size, then the timestamps or a marker byte.
    size_t at = 6;
    while (at < length && packet[at] == 0xFF) ++at;
    // The optional buffer size takes two bytes and begins with the bits 01.
    if (at < length && (packet[at] & 0xC0) == 0x40) at += 2;
    if (at >= length) return fail("a video packet ends inside its header");
    Timestamps written;
    if ((packet[at] & 0xF0) == 0x20) {
        written = {true, readTimestamp(packet + at), readTimestamp(packet + at)};
        at += 5;
    } else if ((packet[at] & 0xF0) == 0x30) {
        written = {true, readTimestamp(packet + at), readTimestamp(packet + at + 5)};
        at += 10;
    } else if (packet[at] == 0x0F) {
        at += 1;
    } else {
        return fail("a video packet header that is not MPEG-1");
    }
    if (at > length) return fail("a video packet ends inside its header");
    const uint8_t* payload = packet + at;
    const size_t payloadSize = length - at;

    // The stream bytes [begin, end): what was held back from the last packet, then this packet's payload.
    const int64_t begin = streamOffset - static_cast<int64_t>(carried.size());
    const int64_t end = streamOffset + static_cast<int64_t>(payloadSize);
    // Counts held-back bytes as seen too, which is why begin subtracts them. With 2000 bytes seen,
    // 2 carried and a payload of 2028, the range is 1998 to 4028.
    streamOffset = end;
    while (!frames.empty() && frames.front().streamOffset < begin) frames.pop_front();
    std::vector<Frame> starting;
    for (const Frame& frame : frames) {
        if (frame.streamOffset >= end) break;
        starting.push_back(frame);
    }
    if (!delayKnown && !starting.empty()) {
        if (!written.present) return fail("the first video packet carries no timestamp");
        // The muxer shifts its timestamps by a constant. If it wrote 45000 for a frame queued at
        // 0, a frame queued at 3003 is stamped 48003.
        startupDelay = written.pts - starting.front().pts;
        delayKnown = true;
    }
    // A frame whose start code would be cut by the end of the packet goes whole into the next one.
    int64_t holdFrom = end;
    // With end at 4028 and the last frame starting at 4026, only 2 bytes of its start code fit, so
    // the part from 4026 on is held back.
    if (!starting.empty() && end - starting.back().streamOffset < kFrameStartBytes) {
        holdFrom = starting.back().streamOffset;
        starting.pop_back();
    }

    // The packet can pass as it is only if nothing is carried in or out and its timestamps are
    // those of the one frame starting in it, or absent when none starts.
    if (carried.empty() && holdFrom == end) {
        const bool unchanged = starting.empty() ? !written.present
                                                : starting.size() == 1 && written.present &&
                                                      written.pts == stampsOf(starting.front()).pts &&
                                                      written.dts == stampsOf(starting.front()).dts;
        if (unchanged) return sink(packet, length);
    }
    ++repaired;
    std::vector<uint8_t> bytes(carried);
    bytes.insert(bytes.end(), payload, payload + payloadSize);
    carried.assign(bytes.begin() + (holdFrom - begin), bytes.end());
    // The whole range was held back, so there is nothing to send yet.
    if (holdFrom == begin) return true;
    if (starting.empty())
        return emitVideoPacket(bytes.data(), static_cast<size_t>(holdFrom - begin), Timestamps{});
    // The first part keeps the end of the previous frame together with the first frame that starts here.
    for (size_t i = 0; i < starting.size(); ++i) {
        // With the range 1998 to 4028 and frames at 2500 and 3200, the parts are 1998 to 3200 with
        // the first frame's timestamps and 3200 to 4028 with the second's.
        const int64_t from = i == 0 ? begin : starting[i].streamOffset;
        const int64_t to = i + 1 < starting.size() ? starting[i + 1].streamOffset : holdFrom;
        if (!emitVideoPacket(bytes.data() + (from - begin), static_cast<size_t>(to - from),
                             stampsOf(starting[i])))
            return false;
    }
    return true;
}

bool ProgramStreamTimestamps::flushCarried() {
    if (carried.empty()) return true;
    const int64_t begin = streamOffset - static_cast<int64_t>(carried.size());
    Timestamps stamps;
    if (!frames.empty() && frames.front().streamOffset < begin) frames.pop_front();
    if (!frames.empty() && frames.front().streamOffset == begin) stamps = stampsOf(frames.front());
    std::vector<uint8_t> bytes;
    // Empties carried before sending, so a second flush finds nothing.
    bytes.swap(carried);
    return emitVideoPacket(bytes.data(), bytes.size(), stamps);
}

// Valid once the delay is known, which passVideoPacket sees to before it handles the first frame
// start.
ProgramStreamTimestamps::Timestamps ProgramStreamTimestamps::stampsOf(const Frame& frame) const {
    return {true, frame.pts + startupDelay, frame.dts + startupDelay};
}

bool ProgramStreamTimestamps::emitVideoPacket(const uint8_t* payload, size_t size, const Timestamps& stamps) {
    std::vector<uint8_t> header = {0, 0, 1, 0xE0, 0, 0};
    if (!stamps.present) {
        header.push_back(0x0F);
    } else if (stamps.pts == stamps.dts) {
        putTimestamp(header, 0x2, stamps.pts);
    } else {
        putTimestamp(header, 0x3, stamps.pts);
        putTimestamp(header, 0x1, stamps.dts);
    }
    // The field counts what follows its own six header bytes. A header of 11 bytes and a payload
    // of 1000 give 1005, stored as 03 ED (hex).
    const size_t length = header.size() - 6 + size;
    if (length > kMaxPacketLength) return fail("a repaired video packet would be too long");
    header[4] = static_cast<uint8_t>(length >> 8);
    header[5] = static_cast<uint8_t>(length & 0xFF);
    return sink(header.data(), header.size()) && sink(payload, size);
}

// The reason stays set, and write and finish return false from then on.
bool ProgramStreamTimestamps::fail(const std::string& reason) {
    if (failure.empty()) failure = reason;
    return false;
}
