/*
 * Reads and prints frame ranges, and works out where to cut a recording and how early each
 * segment's encoder starts, both in whole groups of pictures.
 */
#include "stitching/run/segment_frames.h"

#include <algorithm>
#include <cmath>

#include "stitching/run/panorama_writer.h"

namespace {

// A whole number of at most 9 digits, so that it fits an int.
std::optional<int> wholeNumber(const std::string& digits) {
    // Digits only, so the signs and leading blanks that stoi would accept are refused; stoi then
    // cannot throw.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(digits);
}

}  // namespace

std::optional<FrameRange> parseFrameRange(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::optional<int> start = wholeNumber(text.substr(0, colon));
    if (!start) return std::nullopt;
    const std::string rest = text.substr(colon + 1);
    if (rest.empty()) return FrameRange{*start, -1};
    const std::optional<int> end = wholeNumber(rest);
    if (!end || *end <= *start) return std::nullopt;
    return FrameRange{*start, *end};
}

std::string frameRangeText(const FrameRange& range) {
    return std::to_string(range.start) + ":" + (range.end >= 0 ? std::to_string(range.end) : "");
}

std::vector<FrameRange> segmentRanges(int frameSets, int segments) {
    std::vector<FrameRange> ranges;
    if (frameSets < 1 || segments < 1) return ranges;
    int start = 0;
    for (int k = 1; k <= segments; ++k) {
        const double even = static_cast<double>(frameSets) * k / segments;
        // With groups of 10, 95 frame sets in 3 segments cut at 30, 60 and 95: 31.7 and 63.3 go to
        // the nearest multiple, and the last cut takes the remainder.
        const int cut = k == segments ? frameSets
                                      : static_cast<int>(std::lround(even / kPanoramaGroupOfPictures)) *
                                            kPanoramaGroupOfPictures;
        // Skips a cut that rounding put on the previous one or at the end, so no range is empty
        // and the last segment always has frames left. With groups of 10, 12 frame sets in 3 give
        // 0:10 and 10:12.
        if (cut <= start || (cut >= frameSets && k < segments)) continue;
        ranges.push_back({start, cut});
        start = cut;
    }
    return ranges;
}

int segmentWarmUp(int start) {
    if (start <= 0) return 0;
    // With groups of 10, start 25 warms up from 10, for 15 frame sets; start 7 would give -10, so
    // it is held at 0.
    const int warmUpStart = std::max(0, (start / kPanoramaGroupOfPictures - 1) * kPanoramaGroupOfPictures);
    return start - warmUpStart;
}
