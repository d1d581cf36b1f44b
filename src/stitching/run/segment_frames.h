#pragma once
// The frame sets of one segment of a recording stitched in pieces (scenecast-stitch --rig FILE --frames A:B),
// as the command line states them, and where a recording is best cut.
//
// A segment's file starts a new group of pictures, with its own key frame, and its encoder would start with
// a rate control that has seen no frame yet: the first group of a file is coded more coarsely than the
// groups after it (38 dB against the one-machine run for camera footage). A segment therefore starts its
// encoder earlier, at a key frame of the one-machine run at least one group of pictures before its first
// frame set, and stores only from its first frame set on (its warm-up). Cut where the one-machine run starts
// a group of pictures too (a multiple of kPanoramaGroupOfPictures), a segment's groups are that run's
// groups and its frames are that run's frames, bit for bit, wherever the encoder runs at its quality floor,
// as it does for camera footage; cut anywhere else, they are the run's within the encoder's noise.
#include <optional>
#include <string>
#include <vector>

struct FrameRange {
    int start = 0;
    int end = -1;  // one past the last frame set; -1: to the inputs' end
};

// "A:B" (0 <= A < B) or "A:"; nothing for anything else.
std::optional<FrameRange> parseFrameRange(const std::string& text);
// The range as parseFrameRange reads it.
std::string frameRangeText(const FrameRange& range);

// At most `segments` ranges that cover frame sets 0 .. frameSets - 1 in order, as even as cuts on multiples
// of kPanoramaGroupOfPictures allow (fewer when the recording has fewer groups of pictures); the last one
// ends at frameSets. Empty when frameSets < 1 or segments < 1.
std::vector<FrameRange> segmentRanges(int frameSets, int segments);

// Frame sets a segment starting at `start` stitches and encodes before it without storing them.
int segmentWarmUp(int start);
