#pragma once

#include <cstddef>
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "stitching/run/segment_frames.h"
#include "task_plan.h"

// A recording stitched in segments: frame sets A to B - 1 of each, composed with one rig, then joined.

// The segments of a recording of `frameSets` frame sets: at most `segments`, cut on the encoder's key
// frames (segmentRanges), the last one open to the inputs' end, so that a count read from the container
// that is a little short loses nothing.
std::vector<FrameRange> segmentBounds(long frameSets, int segments);

// How many segments run side by side within a budget, and the budget each of them gets.
struct SegmentMemory {
    int sideBySide = 1;
    std::size_t perSegment = 0;
};
// As many as the budget holds at leastPerSegment each, at most `segments` and `cores`, at least one; they
// share the budget equally.
SegmentMemory segmentMemory(std::size_t budgetBytes, int segments, std::size_t leastPerSegment, int cores);

// The least a segment's stitcher works within: the process, one compose worker, a frame set decoded ahead
// and a panorama waiting, for panoramas of `panorama` from inputs of `inputs`.
std::size_t leastSegmentBytes(cv::Size panorama, const std::vector<cv::Size>& inputs);

// What the stitching tasks of a segmented job are made from.
struct SegmentedStitch {
    std::string stitcher;                 // scenecast-stitch's absolute path
    std::vector<std::string> flags;       // handed to every task first (--quiet, --verbose, ...)
    std::vector<std::string> cameras;     // absolute, in the order given
    std::filesystem::path workDirectory;  // absolute; the joined panorama is written here
    std::string rig;                      // absolute; written by the calibration, read by the segments
    std::string layoutSource;             // absolute: the layout file the joined panorama takes
    std::vector<FrameRange> bounds;
    std::size_t perSegmentBytes = 0;
};

// The working directory of segment `number` (1 for the first); its settings file must be placed there.
std::filesystem::path segmentDirectory(const std::filesystem::path& workDirectory, int number);
// The calibrating run's working directory, where its own short panorama is left.
std::filesystem::path calibrationDirectory(const std::filesystem::path& workDirectory);

// What the calibrating run's settings add to the job's: it stitches the first second only, as its rig is
// all that is wanted from it.
extern const char* const kCalibrationSettingsTail;

// The calibration: a stitch of the first second that saves the rig (extra: --offsets, --reorder).
PlannedTask calibrationTask(const SegmentedStitch& job, const std::vector<std::string>& extra);
// One task per segment (group "segments"), then the join into workDirectory's stitchedVideo.mpeg and the
// copy of layoutSource beside it; the join is named "join".
std::vector<PlannedTask> segmentTasks(const SegmentedStitch& job);
