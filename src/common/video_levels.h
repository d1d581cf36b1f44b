#pragma once
// The level a video stream signals: the class of decoder it promises to fit, by picture size and
// macroblocks decoded per second. A player that checks the level before playing (hardware decoders,
// browsers, phones) refuses a stream whose level it cannot take, and decodes one that understates its
// demands only as far as its buffers reach; so a stream states the lowest level that holds it.

namespace video_levels {

// MPEG-4 Visual (Part 2), Simple profile, the profile our MPEG-4 streams use (no B-frames, no quarter
// samples). Level 6 is the highest and holds 1280x720 at 30 frames per second; no level of the profile,
// nor of Advanced Simple, holds a larger picture.
struct Mpeg4Level {
    int level;  // 1, 2, 3, 4 (for 4a), 5 or 6: the low four bits of profile_and_level_indication
    bool fits;  // false when the picture exceeds level 6, which is then stated as the nearest
};
Mpeg4Level mpeg4SimpleProfileLevel(int width, int height, double fps);

// H.264, High profile, for a stream that keeps up to kDpbFrames pictures for reference.
struct H264Level {
    int idc;                  // level_idc: 10 x the level (31 for 3.1), 9 for 1b is never chosen
    long long maxBitRate;     // bits per second a High-profile stream of this level may reach
    long long maxBufferBits;  // its coded picture buffer
    bool fits;                // false when the picture exceeds level 6.2, which is then stated
};
// The encoder is set to keep this many pictures: three references, one more for B-pyramids.
constexpr int kDpbFrames = 4;
H264Level h264Level(int width, int height, double fps);

}  // namespace video_levels
