#include "common/video_levels.h"

#include <cmath>
#include <iterator>

namespace video_levels {

namespace {

struct Macroblocks {
    long long across, down, perPicture;
    double perSecond;
};

Macroblocks macroblocksOf(int width, int height, double fps) {
    const long long across = (width + 15) / 16, down = (height + 15) / 16;
    return {across, down, across * down, static_cast<double>(across * down) * fps};
}

// ISO/IEC 14496-2, the Simple profile's levels: macroblocks in one picture and per second.
struct Mpeg4Limits {
    int level;
    long long picture;
    double perSecond;
};
constexpr Mpeg4Limits kMpeg4SimpleLevels[] = {
    {1, 99, 1485}, {2, 396, 5940}, {3, 396, 11880}, {4, 1200, 36000}, {5, 1620, 40500}, {6, 3600, 108000},
};

// ITU-T H.264 Table A-1: macroblocks per second, in one picture and in the decoded picture buffer, and the
// bit rate and buffer in units of 1000 bits for the Baseline and Main profiles.
struct H264Limits {
    int idc;
    double perSecond;
    long long picture, pictureBuffer;
    long long bitRate, buffer;
};
constexpr H264Limits kH264Levels[] = {
    {10, 1485, 99, 396, 64, 175},
    {11, 3000, 396, 900, 192, 500},
    {12, 6000, 396, 2376, 384, 1000},
    {13, 11880, 396, 2376, 768, 2000},
    {20, 11880, 396, 2376, 2000, 2000},
    {21, 19800, 792, 4752, 4000, 4000},
    {22, 20250, 1620, 8100, 4000, 4000},
    {30, 40500, 1620, 8100, 10000, 10000},
    {31, 108000, 3600, 18000, 14000, 14000},
    {32, 216000, 5120, 20480, 20000, 20000},
    {40, 245760, 8192, 32768, 20000, 25000},
    {41, 245760, 8192, 32768, 50000, 62500},
    {42, 522240, 8704, 34816, 50000, 62500},
    {50, 589824, 22080, 110400, 135000, 135000},
    {51, 983040, 36864, 184320, 240000, 240000},
    {52, 2073600, 36864, 184320, 240000, 240000},
    {60, 4177920, 139264, 696320, 240000, 240000},
    {61, 8355840, 139264, 696320, 480000, 480000},
    {62, 16711680, 139264, 696320, 800000, 800000},
};
// High profile streams may use 1.25 times the bit rate and buffer of the table (cpbBrVclFactor 1250).
constexpr long long kHighProfileBitsPerUnit = 1250;

bool holds(const H264Limits& limits, const Macroblocks& blocks) {
    // Neither side may exceed sqrt(8 x MaxFS) macroblocks, so a level's pictures cannot be arbitrarily thin.
    const double longestSide = std::sqrt(8.0 * static_cast<double>(limits.picture));
    return blocks.perPicture <= limits.picture && blocks.across <= longestSide &&
           blocks.down <= longestSide && blocks.perSecond <= limits.perSecond &&
           blocks.perPicture * kDpbFrames <= limits.pictureBuffer;
}

}  // namespace

Mpeg4Level mpeg4SimpleProfileLevel(int width, int height, double fps) {
    const Macroblocks blocks = macroblocksOf(width, height, fps);
    for (const Mpeg4Limits& limits : kMpeg4SimpleLevels) {
        if (blocks.perPicture <= limits.picture && blocks.perSecond <= limits.perSecond)
            return {limits.level, true};
    }
    return {std::prev(std::end(kMpeg4SimpleLevels))->level, false};
}

H264Level h264Level(int width, int height, double fps) {
    const Macroblocks blocks = macroblocksOf(width, height, fps);
    const H264Limits* chosen = std::prev(std::end(kH264Levels));
    bool fits = false;
    for (const H264Limits& limits : kH264Levels) {
        if (holds(limits, blocks)) {
            chosen = &limits;
            fits = true;
            break;
        }
    }
    return {chosen->idc, chosen->bitRate * kHighProfileBitsPerUnit, chosen->buffer * kHighProfileBitsPerUnit,
            fits};
}

}  // namespace video_levels
