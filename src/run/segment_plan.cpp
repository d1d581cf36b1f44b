/*
 * Plans a stitch done in segments: how the frame sets are divided, how many segments the memory
 * allows at once, and the tasks that carry it out. The calibration writes the rig, the segment
 * tasks read it and each write a video and a layout, the join takes the videos in order, and a
 * last task copies one layout into the work directory. SegmentedStitch brings the ranges and each
 * segment's memory share to the task builders. The functions only build values and paths; the disk
 * is not touched here.
 */
#include "segment_plan.h"

#include <algorithm>
#include <limits>

#include "layout_file.h"
#include "output_files.h"
#include "stitching/run/memory_budget.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMebibyte = 1024 * 1024;
// The stitcher's own code, libraries and decoders before it composes anything.
constexpr std::size_t kStitcherProcessBytes = 160 * kMebibyte;
const char* const kSegmentGroup = "segments";

// Three bytes a pixel: 1920x1080 takes 6220800. A negative side counts as 0, as the cast to an
// unsigned type would otherwise make it huge.
std::size_t pictureBytes(cv::Size size) {
    return static_cast<std::size_t>(std::max(size.width, 0)) *
           static_cast<std::size_t>(std::max(size.height, 0)) * 3;
}

// The end is exclusive, so start 0 and end 300 read "frame sets 0 to 299"; a negative end means no
// limit.
std::string described(const FrameRange& bounds) {
    return bounds.end < 0
               ? "frame sets " + std::to_string(bounds.start) + " to the end"
               : "frame sets " + std::to_string(bounds.start) + " to " + std::to_string(bounds.end - 1);
}

}  // namespace

const char* const kCalibrationSettingsTail = "LengthOfVideo = 1\nRedoStitching = 0\n";

std::vector<FrameRange> segmentBounds(long frameSets, int segments) {
    // segmentRanges is given an int, so a larger count is cut to int's maximum, and zero or less
    // becomes 1.
    const int count = static_cast<int>(std::clamp<long>(frameSets, 1, std::numeric_limits<int>::max()));
    std::vector<FrameRange> bounds = segmentRanges(count, std::max(segments, 1));
    // The last range is left open, so frame sets beyond the given count are still stitched.
    if (!bounds.empty()) bounds.back().end = -1;
    return bounds;
}

// As many segments run together as the budget holds leastPerSegment, but at least 1 and no more
// than the segments or the cores. A budget of 8000 with a least of 1500 holds 5; with 6 segments
// on 4 cores, 4 run, and each gets 2000 because the whole budget is shared out. A budget below the
// least still gives one segment all of it.
SegmentMemory segmentMemory(std::size_t budgetBytes, int segments, std::size_t leastPerSegment, int cores) {
    // A need of 0 cannot be divided by; memory then sets no limit of its own.
    const std::size_t fit =
        leastPerSegment == 0 ? static_cast<std::size_t>(segments) : budgetBytes / leastPerSegment;
    const int most = std::max(1, std::min(segments, cores));
    SegmentMemory memory;
    memory.sideBySide = static_cast<int>(std::clamp<std::size_t>(fit, 1, static_cast<std::size_t>(most)));
    memory.perSegment = budgetBytes / static_cast<std::size_t>(memory.sideBySide);
    return memory;
}

std::size_t leastSegmentBytes(cv::Size panorama, const std::vector<cv::Size>& inputs) {
    // One frame from each camera makes a set: two cameras at 1920x1080 give 12441600 bytes, and
    // the sum below counts that twice.
    std::size_t frameSet = 0;
    for (const cv::Size& input : inputs) frameSet += pictureBytes(input);
    const std::size_t picture = pictureBytes(panorama);
    return kStitcherProcessBytes + composingBytes(picture) + 2 * frameSet + 2 * picture;
}

fs::path segmentDirectory(const fs::path& workDirectory, int number) {
    return workDirectory / "segments" / std::to_string(number);
}

fs::path calibrationDirectory(const fs::path& workDirectory) { return workDirectory / "calibration"; }

PlannedTask calibrationTask(const SegmentedStitch& job, const std::vector<std::string>& extra) {
    PlannedTask task;
    task.name = "calibrate";
    task.stage = "stitching";
    task.announcement = "calibrating the " + std::to_string(job.cameras.size()) +
                        " cameras on their first second into the rig " + job.rig;
    task.argv = {job.stitcher};
    task.argv.insert(task.argv.end(), job.flags.begin(), job.flags.end());
    task.argv.insert(task.argv.end(), extra.begin(), extra.end());
    task.argv.insert(task.argv.end(), {"--save-rig", job.rig});
    task.argv.insert(task.argv.end(), job.cameras.begin(), job.cameras.end());
    task.workingDirectory = calibrationDirectory(job.workDirectory).string();
    task.log = (job.workDirectory / "calibrate.log").string();
    task.inputs = job.cameras;
    task.outputs = {job.rig};
    task.incompleteStatus = 3;
    return task;
}

// The join is filled in while the segments are made, gaining one argument, one input and one
// predecessor from each, so the videos are handed over in frame order.
std::vector<PlannedTask> segmentTasks(const SegmentedStitch& job) {
    std::vector<PlannedTask> tasks;
    PlannedTask join;
    join.name = "join";
    join.stage = "stitching";
    join.argv = {job.stitcher};
    join.argv.insert(join.argv.end(), job.flags.begin(), job.flags.end());
    join.argv.insert(join.argv.end(), {"--join", outputs::kStitchedVideo});
    const int count = static_cast<int>(job.bounds.size());
    // Whole mebibytes, rounded down: 5500000 bytes become 5. The minimum of 1 keeps a small share
    // from being passed as 0.
    const std::string megabytes = std::to_string(std::max<std::size_t>(job.perSegmentBytes / kMebibyte, 1));
    for (int number = 1; number <= count; ++number) {
        const FrameRange& bounds = job.bounds[static_cast<std::size_t>(number - 1)];
        const fs::path directory = segmentDirectory(job.workDirectory, number);
        PlannedTask segment;
        segment.name = "segment-" + std::to_string(number);
        segment.stage = "stitching";
        segment.announcement = "stitching segment " + std::to_string(number) + " of " +
                               std::to_string(count) + " (" + described(bounds) + ")";
        segment.argv = {job.stitcher};
        segment.argv.insert(segment.argv.end(), job.flags.begin(), job.flags.end());
        segment.argv.insert(segment.argv.end(), {"--rig", job.rig, "--frames", frameRangeText(bounds)});
        segment.argv.insert(segment.argv.end(), job.cameras.begin(), job.cameras.end());
        segment.workingDirectory = directory.string();
        segment.log = (job.workDirectory / (segment.name + ".log")).string();
        segment.environment = {std::string(kMemoryBudgetVariable) + "=" + megabytes};
        segment.inputs = job.cameras;
        segment.inputs.push_back(job.rig);
        segment.outputs = {(directory / outputs::kStitchedVideo).string(),
                           (directory / outputs::kLayoutFile).string()};
        segment.group = kSegmentGroup;
        // LocalEngine adds these up against its budget. With shares from segmentMemory the count
        // works out by itself: four of 2000 fill a budget of 8000, and a fifth has to wait.
        segment.memoryBytes = job.perSegmentBytes;
        segment.incompleteStatus = 3;
        // The front of the outputs must stay the video, since the join reads it from there.
        join.argv.push_back(segment.outputs.front());
        join.inputs.push_back(segment.outputs.front());
        join.after.push_back(segment.name);
        tasks.push_back(segment);
    }
    join.announcement = "joining the " + std::to_string(count) + " segments into " + outputs::kStitchedVideo;
    join.workingDirectory = job.workDirectory.string();
    join.log = (job.workDirectory / "join.log").string();
    join.outputs = {(job.workDirectory / outputs::kStitchedVideo).string()};
    tasks.push_back(join);

    PlannedTask layout;
    layout.name = "layout";
    layout.stage = "stitching";
    // The "--" ends cp's options, so a path that starts with a dash is still taken as a file name.
    layout.argv = {"/bin/cp", "--", job.layoutSource, (job.workDirectory / outputs::kLayoutFile).string()};
    layout.workingDirectory = job.workDirectory.string();
    layout.log = (job.workDirectory / "segments" / "layout.log").string();
    layout.inputs = {job.layoutSource};
    layout.outputs = {layout.argv.back()};
    // The join comes after every segment, so waiting for it alone also waits for all of them.
    layout.after = {"join"};
    tasks.push_back(layout);
    return tasks;
}
