#pragma once
// Every input looked at with FFmpeg's own libraries before the run does any work, so that a file that cannot
// give a panorama is named with what is wrong with it instead of failing later under another name: OpenCV's
// reader says only that it could not open a file, and a camera whose first frame is garbage fails the
// calibration as if the cameras shared no view.
//
// The frame rate found here is the stream's nominal one (the rate its frames are timed at, 30000/1001 for
// 29.97), not the average of its timestamps, which a phone's few late frames make 73500/2453: a rate no
// MPEG-4 stream can state and that pairs no frames better.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stitching/run/panorama_writer.h"

// What one input is, as far as the stitching run needs to know before reading it.
struct InputFacts {
    std::string path;
    // Empty when the input can be read as a video; otherwise why not, as the rest of a sentence that starts
    // with the path ("holds sound only, no video").
    std::string problem;
    // A fault that still lets the run go on (it ends as far as the input goes), said before any work.
    std::string warning;
    FrameRate rate{0, 1};  // nominal; {0, 1} when the input tells none
    std::string format;    // the container as FFmpeg names it ("mov,mp4,m4a,3gp,3g2,mj2")
    std::string codec;
    int width = 0, height = 0;
    // The file itself, wherever its path leads: the same device and inode for every path or link to it.
    dev_t device = 0;
    ino_t inode = 0;
    int64_t bytes = 0;
};

// Opens the file at path, finds its video stream and decodes its first frame; never throws.
InputFacts probeInput(const std::string& path);

// The checks that compare the inputs with one another, from facts gathered beforehand, in input order.
struct InputVerdict {
    int refused = -1;    // the input at fault (from 0) when the inputs cannot be stitched, else -1
    std::string reason;  // for a refusal: one line naming the file and what is wrong
    std::vector<std::string> warnings;  // lines that do not stop the run
};

// The same file twice (through any path or link, or a copy with the same bytes where `sameContent` says
// so), and frame rates that differ from the first input's: a difference under kSameRateShare (29.97
// beside 30) is a warning, a larger one a refusal; both come with the ffmpeg command that retimes the file.
constexpr double kSameRateShare = 0.01;
using SameContent = bool (*)(const InputFacts& a, const InputFacts& b);
InputVerdict compareInputs(const std::vector<InputFacts>& inputs, SameContent sameContent = nullptr);

// Whether two files hold the same bytes, judged by their size and their first and last 64 KiB.
bool sameBytes(const InputFacts& a, const InputFacts& b);

// The ffmpeg command that turns the video at path into one at `rate`, written beside it.
std::string retimeCommand(const std::string& path, FrameRate rate);

// A rate for people: "29.97", "25", "0.5".
std::string describeRate(FrameRate rate);
