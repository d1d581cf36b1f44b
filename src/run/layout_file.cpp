/*
 * Reads camera positions and start offsets from the layout JSON and words them for people. The two
 * readers each open the file on their own and take a different top-level list from it, so either
 * works without the other. Both return an empty list when the file is absent or cannot be parsed,
 * and callers need no error handling.
 */
#include "layout_file.h"

#include <cstdio>
#include <filesystem>

namespace outputs {

const char* const kLayoutFile = "stitchedVideo.layout.json";

namespace {

// Anything but a pair gives 0 to -1, an empty range: last - first + 1 is 0.
std::pair<int, int> range(const cv::FileNode& node) {
    if (!node.isSeq() || node.size() != 2) return {0, -1};
    return {static_cast<int>(node[0]), static_cast<int>(node[1])};
}

// Numbers missing from the node are read as 0, as OpenCV does for an empty node.
CameraPlace readCamera(const cv::FileNode& node) {
    CameraPlace camera;
    camera.video = static_cast<int>(node["video"]);
    std::tie(camera.firstColumn, camera.lastColumn) = range(node["columns"]);
    std::tie(camera.firstRow, camera.lastRow) = range(node["rows"]);
    for (const cv::FileNode& point : node["outline"]) {
        // A malformed point is skipped and the others keep their order, so an outline can come out
        // shorter than in the file, or empty.
        if (point.isSeq() && point.size() == 2) {
            camera.outline.emplace_back(static_cast<int>(point[0]), static_cast<int>(point[1]));
        }
    }
    return camera;
}

}  // namespace

std::vector<CalibrationLayout> readLayoutFile(const std::string& fileName) {
    std::vector<CalibrationLayout> layouts;
    // A job may have no layout file; that is an ordinary case and gives an empty list.
    if (!std::filesystem::is_regular_file(fileName)) return layouts;
    try {
        cv::FileStorage storage(fileName, cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
        if (!storage.isOpened()) return layouts;
        // A key that is not in the file gives an empty node, and the loop then does not run.
        for (const cv::FileNode& node : storage["calibrations"]) {
            CalibrationLayout layout;
            layout.firstFrameSet = static_cast<int>(node["firstFrameSet"]);
            layout.panorama = {static_cast<int>(node["panorama"]["width"]),
                               static_cast<int>(node["panorama"]["height"])};
            for (const cv::FileNode& camera : node["cameras"]) layout.cameras.push_back(readCamera(camera));
            layouts.push_back(layout);
        }
    } catch (const cv::Exception&) {
        // Entries read before the failure are dropped as well, so a damaged file never passes for
        // a shorter one.
        return {};
    }
    return layouts;
}

std::vector<StartOffsetRecord> readStartOffsets(const std::string& fileName) {
    std::vector<StartOffsetRecord> offsets;
    if (!std::filesystem::is_regular_file(fileName)) return offsets;
    try {
        cv::FileStorage storage(fileName, cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
        if (!storage.isOpened()) return offsets;
        for (const cv::FileNode& node : storage["startOffsets"]) {
            StartOffsetRecord offset;
            offset.video = static_cast<int>(node["video"]);
            offset.offsetFrames = static_cast<int>(node["offsetFrames"]);
            offset.from = static_cast<std::string>(node["from"]);
            offset.confidence = static_cast<double>(node["confidence"]);
            offsets.push_back(offset);
        }
    } catch (const cv::Exception&) {
        // As in readLayoutFile, it is the whole list or nothing.
        return {};
    }
    return offsets;
}

std::string describeStartOffsets(const std::vector<StartOffsetRecord>& offsets) {
    std::string text;
    for (const StartOffsetRecord& offset : offsets) {
        char confidence[32];
        std::snprintf(confidence, sizeof confidence, ", %.2f", offset.confidence);
        // The confidence is shown only for offsets from other sources than these two: video 2 with
        // 14 frames and 0.934 ends in ", 0.93)", while one from "setting" reads "#2 14 (setting)".
        const bool found = offset.from != "setting" && offset.from != "off";
        text += (text.empty() ? "#" : ", #") + std::to_string(offset.video) + " " +
                std::to_string(offset.offsetFrames) + " (" + offset.from + (found ? confidence : "") + ")";
    }
    return text;
}

// 0 stands both for a recorded offset of 0 and for a video without a record. If a video is listed
// twice, the first entry counts.
int cameraOffsetFrames(const std::vector<StartOffsetRecord>& offsets, int video) {
    for (const StartOffsetRecord& offset : offsets) {
        if (offset.video == video) return offset.offsetFrames;
    }
    return 0;
}

// Gives text such as "#1 columns 0 to 1900, #2 columns 1700 to 3600", where the shared columns
// 1700 to 1900 show the overlap. A layout without cameras gives an empty text.
std::string describeCameraPlaces(const CalibrationLayout& layout) {
    std::string text;
    for (const CameraPlace& camera : layout.cameras) {
        if (!text.empty()) text += ", ";
        text += "#" + std::to_string(camera.video) + " columns " + std::to_string(camera.firstColumn) +
                " to " + std::to_string(camera.lastColumn);
    }
    return text;
}

}  // namespace outputs
