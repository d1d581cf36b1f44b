// The timestamp filter on hand-made muxer output: every frame's start code lies whole in a video packet
// that carries the frame's timestamp, the video bytes and everything else stay as they were, and packets
// that were right already pass unchanged.
#include "stitching/run/program_stream_timestamps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int64_t kDelay = 45000;  // what the muxer adds to every timestamp

// Spreads the 33 bits of t over five bytes as 3, 15 and 15 bits, with a set marker bit closing
// each group; marker fills the top four bits. With marker 2, t = 48003 becomes 21 00 03 77 07 in
// hex, which parse turns back into 48003.
void putTimestamp(Bytes& out, int marker, int64_t t) {
    out.push_back(static_cast<uint8_t>((marker << 4) | (((t >> 30) & 7) << 1) | 1));
    out.push_back(static_cast<uint8_t>((t >> 22) & 0xFF));
    out.push_back(static_cast<uint8_t>((((t >> 15) & 0x7F) << 1) | 1));
    out.push_back(static_cast<uint8_t>((t >> 7) & 0xFF));
    out.push_back(static_cast<uint8_t>(((t & 0x7F) << 1) | 1));
}

Bytes packHeader() { return {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91}; }

// A video packet as the muxer writes it, with stuffing bytes before an optional timestamp.
Bytes videoPacket(const Bytes& payload, std::optional<int64_t> pts, int stuffing = 0) {
    // Stuffing is 0xFF, a value that neither a timestamp's first byte nor the lone 0x0F of an
    // unstamped packet can have, so parse can skip it without a count.
    Bytes header(stuffing, 0xFF);
    if (pts)
        putTimestamp(header, 0x2, *pts);
    else
        header.push_back(0x0F);
    // The length field counts stuffing, timestamp and payload but not the six bytes up to its own
    // end: 60 payload bytes with a bare timestamp give 65.
    Bytes packet = {0,
                    0,
                    1,
                    0xE0,
                    static_cast<uint8_t>((header.size() + payload.size()) >> 8),
                    static_cast<uint8_t>((header.size() + payload.size()) & 0xFF)};
    packet.insert(packet.end(), header.begin(), header.end());
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// A frame of the video stream: a start code, then its number repeated.
Bytes frameBytes(int number, size_t size) {
    Bytes frame = {0, 0, 1, 0xB6};
    // A size below four cuts the start code itself, as the case with a 3-byte last frame needs.
    // The filler starts at 0x10, so it holds no zero bytes that could pass for another start code.
    frame.resize(size, static_cast<uint8_t>(0x10 + number));
    return frame;
}

struct VideoPacket {
    std::optional<int64_t> pts;
    // Counted in video bytes alone, headers left out, so it compares directly with sums of frame
    // sizes.
    int64_t streamOffset;
    size_t size;
};

// The video packets of a program stream and the video stream they carry.
struct Parsed {
    std::vector<VideoPacket> packets;
    Bytes stream;
    Bytes other;  // every byte that is not a video packet, in order
};

Parsed parse(const Bytes& bytes) {
    Parsed parsed;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        EXPECT_TRUE(bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) << "no start code at " << at;
        uint8_t code = bytes[at + 3];
        // Pack headers and the end code carry no length field, so their sizes are fixed here;
        // other units state theirs right after the code.
        size_t length = code == 0xBA ? 12 : code == 0xB9 ? 4 : 6 + (bytes[at + 4] << 8 | bytes[at + 5]);
        if (code == 0xE0) {
            size_t header = at + 6;
            while (bytes[header] == 0xFF) ++header;
            VideoPacket packet{std::nullopt, static_cast<int64_t>(parsed.stream.size()), 0};
            if ((bytes[header] & 0xF0) == 0x20) {
                const uint8_t* b = &bytes[header];
                packet.pts = (int64_t((b[0] >> 1) & 7) << 30) | (int64_t(b[1]) << 22) |
                             (int64_t(b[2] >> 1) << 15) | (int64_t(b[3]) << 7) | (b[4] >> 1);
                header += 5;
            } else {
                header += 1;
            }
            packet.size = at + length - header;
            parsed.stream.insert(parsed.stream.end(), bytes.begin() + header, bytes.begin() + at + length);
            parsed.packets.push_back(packet);
        } else {
            parsed.other.insert(parsed.other.end(), bytes.begin() + at, bytes.begin() + at + length);
        }
        at += length;
    }
    EXPECT_EQ(at, bytes.size());
    return parsed;
}

// 3003 ticks of the 90 kHz clock are one frame at 30000/1001 fps.
int64_t ptsOf(int frame) { return frame * 3003; }

// Runs the muxer's output for frames of the given sizes through the filter, in pieces that need not end
// where a unit ends.
Bytes filtered(const std::vector<size_t>& frameSizes, const Bytes& muxed, size_t pieceSize = 7) {
    Bytes output;
    ProgramStreamTimestamps filter([&](const uint8_t* data, size_t size) {
        output.insert(output.end(), data, data + size);
        return true;
    });
    // Every frame is announced before the first byte is written, so the filter can work out where
    // each begins in the video stream: sizes 30, 10 and 12 give starts 0, 30 and 40.
    for (size_t k = 0; k < frameSizes.size(); ++k)
        filter.frameQueued(frameSizes[k], ptsOf(static_cast<int>(k)), ptsOf(static_cast<int>(k)));
    // With pieces of 7 even a 12-byte pack header arrives in parts, so the filter has to cope with
    // incomplete units.
    for (size_t at = 0; at < muxed.size(); at += pieceSize)
        EXPECT_TRUE(filter.write(muxed.data() + at, std::min(pieceSize, muxed.size() - at)))
            << filter.error();
    EXPECT_TRUE(filter.finish()) << filter.error();
    return output;
}

// Lays the frames' bytes into video packets of the given payload sizes; packet i gets timestamps[i].
Bytes muxed(const Bytes& stream, const std::vector<size_t>& payloads,
            const std::vector<std::optional<int64_t>>& stamps, bool endCode = false) {
    Bytes out;
    size_t at = 0;
    for (size_t i = 0; i < payloads.size(); ++i) {
        Bytes pack = packHeader();
        out.insert(out.end(), pack.begin(), pack.end());
        Bytes payload(stream.begin() + at, stream.begin() + at + payloads[i]);
        Bytes packet = videoPacket(payload, stamps[i], i % 3);
        out.insert(out.end(), packet.begin(), packet.end());
        at += payloads[i];
    }
    // The payload sizes have to add up to the stream exactly, and stamps needs an entry for each
    // of them.
    EXPECT_EQ(at, stream.size());
    if (endCode) out.insert(out.end(), {0, 0, 1, 0xB9});
    return out;
}

void expectEveryFrameStamped(const std::vector<size_t>& frameSizes, const Parsed& parsed) {
    const int64_t streamSize = static_cast<int64_t>(parsed.stream.size());
    int64_t start = 0;
    for (size_t k = 0; k < frameSizes.size(); ++k) {
        bool found = false;
        for (const VideoPacket& packet : parsed.packets) {
            // Looks for the packet holding the frame's first byte. The range is half open, so a
            // frame starting at a packet's end belongs to the next one. Two frames starting in one
            // packet cannot both pass, as it has a single timestamp.
            if (start < packet.streamOffset || start >= packet.streamOffset + int64_t(packet.size)) continue;
            found = true;
            EXPECT_EQ(packet.pts, std::optional<int64_t>(ptsOf(int(k)) + kDelay)) << "frame " << k;
            // The last frame may be shorter than a start code: at start 50 in a stream of 53 bytes
            // the packet has to reach 53, not 54.
            EXPECT_GE(packet.streamOffset + int64_t(packet.size), std::min(start + 4, streamSize))
                << "frame " << k << " start code cut";
        }
        EXPECT_TRUE(found) << "frame " << k;
        start += static_cast<int64_t>(frameSizes[k]);
    }
}

struct Case {
    std::string fault;
    std::vector<size_t> frameSizes;
    std::vector<size_t> payloads;
    std::vector<std::optional<int64_t>> stamps;  // as the muxer wrote them
    bool endCode;
};

TEST(ProgramStreamTimestamps, EveryFrameStartsWholeInAPacketWithItsTimestampAndNoByteIsLost) {
    // In the first case all frames start (at 0, 30, 40 and 52) inside the first packet of 60
    // bytes. In the next two, frame 1 starts at 50 and the second packet ends at 52, so it holds
    // half the start code; they differ only in whether that packet is stamped.
    const std::vector<Case> cases = {
        {"small frames share a packet", {30, 10, 12, 40}, {60, 32}, {kDelay + ptsOf(0), std::nullopt}, false},
        {"the next frame's first bytes fit where its timestamp did not",
         {50, 40, 30},
         {20, 32, 38, 30},
         {kDelay + ptsOf(0), std::nullopt, std::nullopt, kDelay + ptsOf(2)},
         false},
        {"a start code cut by the end of a packet",
         {50, 40, 30},
         {20, 32, 38, 30},
         {kDelay + ptsOf(0), kDelay + ptsOf(1), std::nullopt, kDelay + ptsOf(2)},
         false},
        {"a start code at the very end, before the end code",
         {50, 3},
         {40, 13},
         {kDelay + ptsOf(0), kDelay + ptsOf(1)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Bytes stream;
        for (size_t k = 0; k < c.frameSizes.size(); ++k) {
            Bytes frame = frameBytes(static_cast<int>(k), c.frameSizes[k]);
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        const Bytes input = muxed(stream, c.payloads, c.stamps, c.endCode);
        const Parsed before = parse(input), after = parse(filtered(c.frameSizes, input));
        EXPECT_EQ(after.stream, stream);
        // Extra video packets are allowed, extra pack headers are not.
        EXPECT_EQ(after.other, before.other);
        expectEveryFrameStamped(c.frameSizes, after);
    }
}

TEST(ProgramStreamTimestamps, RightPacketsPassByteForByte) {
    const std::vector<size_t> frameSizes = {40, 40, 40};
    Bytes stream;
    for (int k = 0; k < 3; ++k) {
        Bytes frame = frameBytes(k, 40);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // Frames start at 0, 40 and 80, one whole start code in each of the first three packets; none
    // starts in the last, so it has no timestamp.
    const Bytes input =
        muxed(stream, {30, 30, 30, 30}, {kDelay, kDelay + ptsOf(1), kDelay + ptsOf(2), std::nullopt});
    // A piece size of 1000 passes the whole input in one write; comparing raw bytes covers the
    // stuffing too.
    EXPECT_EQ(filtered(frameSizes, input, 1000), input);
}

TEST(ProgramStreamTimestamps, BytesThatAreNoProgramStreamOrAFailingSinkAreReported) {
    ProgramStreamTimestamps garbage([](const uint8_t*, size_t) { return true; });
    const Bytes junk = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(garbage.write(junk.data(), junk.size()));
    EXPECT_NE(garbage.error().find("not a program stream"), std::string::npos) << garbage.error();

    // A complete unit reaches the sink within the same write, so its refusal shows at once.
    ProgramStreamTimestamps full([](const uint8_t*, size_t) { return false; });
    const Bytes pack = packHeader();
    EXPECT_FALSE(full.write(pack.data(), pack.size()));
    EXPECT_FALSE(full.error().empty());

    // Five of twelve bytes could still be completed by a later write; only finish can tell that
    // the unit is cut.
    ProgramStreamTimestamps cut([](const uint8_t*, size_t) { return true; });
    EXPECT_TRUE(cut.write(pack.data(), 5));
    EXPECT_FALSE(cut.finish());
}

}  // namespace
