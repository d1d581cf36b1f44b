#pragma once
// Gives every frame in an MPEG-1 program stream its presentation timestamp.
//
// FFmpeg's program-stream muxer writes a timestamp only in the packet where a frame starts, and only for the
// first frame that starts there. It loses frames' timestamps in two ways: a frame smaller than a packet
// (about 2 KB) shares its packet with the start of the next frame, whose timestamp is dropped; and when the
// rest of a frame leaves 1 to 4 bytes of a packet free, the next frame's first bytes go into that packet
// with no timestamp at all ("first byte does not fit"), and no later packet carries it. Readers then guess
// the frame rate from the 90 kHz clock: a 29.97 fps panorama read back at 90000 fps and, through the
// panning stage's fallback, played 20 % too slowly. A static scene compresses to such small frames that
// 123 of 300 frames had no timestamp; a moving one lost about one frame in 150.
//
// This filter sits between the muxer and the file. It knows where each frame starts in the video stream
// and its timestamp, and rewrites only the video packets that hold a frame start without that frame's
// timestamp: such a packet is split at every further frame start, and each part starts with a header
// carrying the timestamp of the frame that starts in it. Every other byte passes through unchanged.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class ProgramStreamTimestamps {
  public:
    // Receives the bytes to store; false when they could not be stored.
    using Sink = std::function<bool(const uint8_t* data, size_t size)>;

    explicit ProgramStreamTimestamps(Sink sink);

    // The next frame of the video stream, in the order the muxer receives it: its size in bytes and its
    // timestamps on the 90 kHz clock, before the muxer adds its start-up delay.
    void frameQueued(size_t size, int64_t pts, int64_t dts);
    // The muxer's output, in pieces of any size. False when the sink failed or the bytes are not a
    // program stream this filter understands; error() says which.
    bool write(const uint8_t* data, size_t size);
    // After the muxer's last byte: false when a partial unit was left over.
    bool finish();

    const std::string& error() const { return failure; }
    // Video packets rewritten so far, for the record.
    int packetsRepaired() const { return repaired; }

  private:
    struct Frame {
        int64_t streamOffset;  // of its first byte in the video stream
        int64_t pts, dts;
    };
    struct Timestamps {
        bool present = false;
        int64_t pts = 0, dts = 0;
    };

    // Length of the complete unit at the front of bytes, 0 when more bytes are needed, -1 when it is no unit.
    long unitLength(const uint8_t* bytes, size_t available) const;
    bool passVideoPacket(const uint8_t* packet, size_t length);
    bool emitVideoPacket(const uint8_t* payload, size_t size, const Timestamps& stamps);
    bool flushCarried();
    Timestamps stampsOf(const Frame& frame) const;
    bool fail(const std::string& reason);

    Sink sink;
    std::deque<Frame> frames;  // frames that start at or after streamOffset
    int64_t queuedBytes = 0;   // video stream bytes announced through frameQueued
    int64_t streamOffset = 0;  // video stream bytes seen in the muxer's output
    int64_t startupDelay = 0;  // what the muxer adds to every timestamp, learnt from its first one
    bool delayKnown = false;
    std::vector<uint8_t> pending;  // bytes of an incomplete unit
    std::vector<uint8_t> carried;  // the start of a frame held back for the next video packet
    std::string failure;
    int repaired = 0;
};
