/*
 * Defines the names of a job's output files and reads two of the results back, the tracker's lines
 * and the pans. Both readers answer a missing file with an empty list rather than an error, so a
 * caller cannot tell it from a file with nothing in it.
 */
#include "output_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>

#include "common/file_names.h"
#include "layout_file.h"

namespace outputs {

const char* const kStitchedVideo = file_names::kStitchedVideo;
const char* const kTrackerFile = file_names::kTrackerFile;
const char* const kRegionsFile = file_names::kRegionsFile;
const char* const kRoiPoints = file_names::kRoiPoints;
const char* const kPanPoints = file_names::kPanPoints;
const char* const kPannedVideo = file_names::kPannedVideo;
const char* const kShareableVideo = "outputVideo.mp4";
const char* const kShareablePanorama = "panorama.mp4";
const char* const kStitchingSettings = "stitching.ini";
const char* const kTrackingSettings = "tracking.ini";
const char* const kStitchLog = "stitch.log";
const char* const kTrackLog = "track.log";
const char* const kPanLog = "pan.log";
const char* const kShareLog = "share.log";
const char* const kPanoramaShareLog = "share-panorama.log";
const char* const kPreviewPicture = "preview.png";
const char* const kPathPicture = "path.png";
const char* const kContactPicture = "contact.png";

// The list is kept by hand: a name added above is covered by it only once it is added here too.
std::vector<std::string> everyOutput() {
    return {kStitchedVideo,     kLayoutFile,       kTrackerFile,
            kRegionsFile,       kRoiPoints,        kPanPoints,
            kPannedVideo,       kShareableVideo,   kShareablePanorama,
            kStitchingSettings, kTrackingSettings, kStitchLog,
            kTrackLog,          kPanLog,           kShareLog,
            kPanoramaShareLog,  kPreviewPicture,   kPathPicture,
            kContactPicture};
}

std::vector<TrackerLine> readTrackerLines(const std::string& fileName) {
    std::vector<TrackerLine> lines;
    std::ifstream in(fileName);
    std::string text;
    while (std::getline(in, text)) {
        // Unparsed lines leave no gap, so an index in the result need not match the line's number
        // in the file.
        if (const std::optional<TrackerLine> line = parseTrackerLine(text)) lines.push_back(*line);
    }
    return lines;
}

std::vector<PanPoint> readPanPoints(const std::string& fileName) {
    std::vector<PanPoint> pans;
    if (!std::filesystem::is_regular_file(fileName)) return pans;
    try {
        cv::FileStorage storage(fileName, cv::FileStorage::READ);
        if (!storage.isOpened()) return pans;
        for (const cv::FileNode& entry : storage["panPoints"]) {
            pans.push_back({static_cast<int>(entry["frame_start"]), static_cast<double>(entry["seconds"]),
                            static_cast<int>(entry["location"])});
        }
    } catch (const cv::Exception&) {
        // An error halfway through drops the pans already read, so the caller never gets part of a
        // list.
        return {};
    }
    // The sort is not stable: two pans with the same start frame may come out in either order.
    std::sort(pans.begin(), pans.end(),
              [](const PanPoint& a, const PanPoint& b) { return a.frameStart < b.frameStart; });
    return pans;
}

}  // namespace outputs
