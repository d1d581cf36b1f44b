#pragma once
// Puts panoramas stitched in segments (scenecast-stitch --rig FILE --frames A:B, each in a working directory
// of its own) together into one panorama file. The segments' packets are copied as they are, never decoded
// and encoded again, so the joined frames are the segments' own; each packet's timestamps are counted on
// from the frames of the segments before it, so the timestamps run on without a break and the file plays
// as one. Each segment starts with a key frame (the stitcher's encoder starts every file with one), so a
// reader can start at any segment's first frame.
#include <string>
#include <vector>

// Writes the frames of `segments`, in order, to `output` (written aside and renamed when whole). 0 when done;
// 1, with one line on standard error naming the segment and the fault, when a segment cannot be read, holds
// no frame, does not start with a key frame, differs from the first in its codec, frame size or frame rate,
// or the output cannot be written. Nothing is left under `output`'s name then.
int joinSegments(const std::string& output, const std::vector<std::string>& segments);
