#pragma once
// Puts panoramas stitched in segments (scenecast-stitch --rig FILE --frames A:B, each in a working directory
// of its own) together into one panorama file: their frames in the order given, re-encoded as the stitching
// run encodes them, so the timestamps run on without a break and the file plays as one.
#include <string>
#include <vector>

// Writes the frames of `segments`, in order, to `output` (written aside and renamed when whole). 0 when done;
// 1, with one line on standard error naming the segment and the fault, when a segment cannot be read, holds
// no frame, has another frame size than the first, or the output cannot be written.
int joinSegments(const std::string& output, const std::vector<std::string>& segments);
