/*
 * Collects what a finished job left in its output directory and turns it into the text printed at
 * the end. gatherSummary does all the reading; the describing functions and formatSummary work on
 * the gathered values alone and touch no file. Values that may be absent are marked in the data
 * (an empty list, an empty optional, a negative sound length), and the text leaves out or rewords
 * the lines concerned.
 */
#include "job_summary.h"

#include <cstdio>
#include <sstream>

#include "console/shown_path.h"

namespace {

// Rounds to the given decimals: fixed(29.97, 1) is "30.0".
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

int detections(const std::vector<outputs::TrackerLine>& lines) {
    int count = 0;
    for (const outputs::TrackerLine& line : lines) count += line.detected ? 1 : 0;
    return count;
}

}  // namespace

// Leaves stitchLogs at its default of one log; for a job stitched in segments the caller has to
// set the names before formatting.
JobSummary gatherSummary(const std::filesystem::path& directory, int cameras, double seconds) {
    JobSummary summary;
    summary.directory = directory;
    summary.cameras = cameras;
    summary.seconds = seconds;
    summary.stitched = readVideoFacts((directory / outputs::kStitchedVideo).string());
    summary.layouts = outputs::readLayoutFile((directory / outputs::kLayoutFile).string());
    summary.startOffsets = outputs::readStartOffsets((directory / outputs::kLayoutFile).string());
    summary.tracker = outputs::readTrackerLines((directory / outputs::kTrackerFile).string());
    summary.pans = outputs::readPanPoints((directory / outputs::kPanPoints).string());
    summary.panned = readVideoFacts((directory / outputs::kPannedVideo).string());
    summary.shareable = readVideoFacts((directory / outputs::kShareableVideo).string());
    // This video is optional. The field stays empty without the file, and formatSummary then
    // prints neither the video nor its log.
    if (std::filesystem::is_regular_file(directory / outputs::kShareablePanorama))
        summary.shareablePanorama = readVideoFacts((directory / outputs::kShareablePanorama).string());
    // Only names of files that exist are kept, in this fixed order, which is also the order they
    // are printed in.
    for (const char* picture : {outputs::kPreviewPicture, outputs::kPathPicture, outputs::kContactPicture}) {
        if (std::filesystem::is_regular_file(directory / picture)) summary.pictures.push_back(picture);
    }
    return summary;
}

std::string describeVideo(const VideoFacts& facts) {
    // An error replaces all the figures.
    if (!facts.error.empty()) return "unreadable (" + facts.error + ")";
    // A negative sound length means that there is no sound; it is left out here, and formatSummary
    // adds the words "no sound" for the shareable files.
    return std::to_string(facts.frames) + " frames of " + std::to_string(facts.width) + "x" +
           std::to_string(facts.height) + ", " + fixed(facts.fps, 2) + " fps, " + fixed(facts.seconds, 2) +
           " s" + (facts.soundSeconds < 0 ? "" : ", sound " + fixed(facts.soundSeconds, 2) + " s");
}

// Expects the lines in frame order, since the range is taken from the first and the last of them.
std::string describeTracking(const std::vector<outputs::TrackerLine>& lines, long panoramaFrames) {
    std::string text =
        std::to_string(detections(lines)) + " of the " + std::to_string(lines.size()) + " tracked";
    // Without lines there is no first or last one to read, so the text ends at "0 of the 0
    // tracked".
    if (lines.empty()) return text;
    // Tracker line k belongs to frame k + 1, counted from 0 as the panorama's frames are.
    text +=
        " (frames " + std::to_string(lines.front().line + 1) + " to " + std::to_string(lines.back().line + 1);
    // 240 frames are numbered 0 to 239. A count of zero or less is unknown or empty and would give
    // a last frame below 0, so this part is left out.
    if (panoramaFrames > 0) text += " of the panorama's 0 to " + std::to_string(panoramaFrames - 1);
    return text + ")";
}

std::string formatSummary(const JobSummary& summary) {
    // Turns a file name into its full path as shown to the user; it refers to summary, so it is
    // for use within this function only.
    const auto path = [&](const char* name) {
        return console::shownPath((summary.directory / name).string());
    };
    std::ostringstream text;
    text << "scenecast-run: done in " << fixed(summary.seconds, 1) << " s\n";
    // The number of frame sets is the stitched video's frame count, as each set makes one panorama
    // frame.
    text << "  frame sets stitched: " << summary.stitched.frames << " from " << summary.cameras
         << " cameras, panorama " << summary.stitched.width << "x" << summary.stitched.height << "\n";
    // The list is empty both when the layout file is missing and when it could not be parsed.
    if (summary.layouts.empty()) {
        text << "  cameras in the panorama: unknown (no " << outputs::kLayoutFile << ")\n";
    } else {
        text << "  cameras in the panorama: " << outputs::describeCameraPlaces(summary.layouts.front());
        // Only the first calibration is spelled out, to keep this to one line; the count and the
        // path lead to the others.
        if (summary.layouts.size() > 1) {
            text << " (first of " << summary.layouts.size() << " calibrations, all in "
                 << path(outputs::kLayoutFile) << ")";
        }
        text << "\n";
    }
    // A layout file without recorded offsets gives no line at all, not a line of zeros.
    if (!summary.startOffsets.empty()) {
        text << "  start offsets (frames skipped at each camera's start): "
             << outputs::describeStartOffsets(summary.startOffsets) << "\n";
    }
    text << "  frames with movement: " << describeTracking(summary.tracker, summary.stitched.frames) << "\n";
    text << "  pans: " << summary.pans.size() << "\n";
    text << "  " << path(outputs::kStitchedVideo) << ": " << describeVideo(summary.stitched) << "\n";
    text << "  " << path(outputs::kPannedVideo) << ": " << describeVideo(summary.panned) << "\n";
    // describeVideo says nothing of missing sound, so it is added here, where a silent file would
    // surprise the user.
    text << "  " << path(outputs::kShareableVideo) << ": " << describeVideo(summary.shareable)
         << (summary.shareable.soundSeconds < 0 ? ", no sound" : "") << "\n";
    if (summary.shareablePanorama) {
        text << "  " << path(outputs::kShareablePanorama) << ": " << describeVideo(*summary.shareablePanorama)
             << (summary.shareablePanorama->soundSeconds < 0 ? ", no sound" : "") << "\n";
    }
    text << "  tracker lines: " << path(outputs::kTrackerFile) << "\n";
    text << "  pan files: " << path(outputs::kPanPoints) << ", " << path(outputs::kRoiPoints) << "\n";
    if (!summary.pictures.empty()) {
        text << "  pictures:";
        for (const std::string& picture : summary.pictures)
            text << " " << console::shownPath((summary.directory / picture).string());
        text << "\n";
    }
    text << "  logs: ";
    // Each stitching log can end in a comma because the tracking, pan and share logs always
    // follow.
    for (const std::string& log : summary.stitchLogs) text << path(log.c_str()) << ", ";
    text << path(outputs::kTrackLog) << ", " << path(outputs::kPanLog) << ", " << path(outputs::kShareLog)
         << (summary.shareablePanorama ? ", " + path(outputs::kPanoramaShareLog) : std::string()) << "\n";
    return text.str();
}
