/*
 * Keeps a job's record as JSON through OpenCV's FileStorage and checks files against it by size
 * and modification time. recordFile takes a file's entry, writeManifest and readManifest store and
 * load the entries, and changedSince compares one with the file as it is now. The key names and
 * the numbers kept as text must stay in step between writer and reader, or records already written
 * can no longer be read.
 */
#include "run_manifest.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <opencv2/core.hpp>

namespace outputs {

const char* const kManifestFile = "scenecast-run.json";
const char* const kStitchStage = "stitch";
const char* const kTrackStage = "track";
const char* const kPanStage = "pan";
const char* const kShareStage = "share";
const char* const kPicturesStage = "pictures";

namespace {

// Sizes and times are written as text: the file format holds numbers as doubles, which would round
// nanosecond times.
std::string asText(long long value) { return std::to_string(value); }

// A missing key yields a node that is not a string and throws here; stoll throws on text that does
// not start with a number or is out of range. readManifest catches both and refuses the record.
long long fromText(const cv::FileNode& node) {
    if (!node.isString()) throw std::invalid_argument("not a number");
    return std::stoll(static_cast<std::string>(node));
}

// stat follows symbolic links, so a link to a regular file counts as one; a directory or a failed
// call gives false.
bool statFile(const std::filesystem::path& path, struct stat& status) {
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// 2 seconds and 5 nanoseconds give 2000000005. Recording and comparing both go through here, so
// equal times compare equal exactly.
long long nanoseconds(const struct stat& status) {
    return static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
}

}  // namespace

std::optional<FileRecord> recordFile(const std::filesystem::path& directory, const std::string& name,
                                     const std::string& stage) {
    struct stat status {};
    if (!statFile(directory / name, status)) return std::nullopt;
    return FileRecord{name, stage, static_cast<long long>(status.st_size), nanoseconds(status)};
}

bool writeManifest(const RunManifest& manifest, const std::filesystem::path& file, std::string& error) {
    try {
        cv::FileStorage out(file.string(), cv::FileStorage::WRITE | cv::FileStorage::FORMAT_JSON);
        if (!out.isOpened()) {
            error = "cannot write " + file.string() + ": " + std::strerror(errno);
            return false;
        }
        out << "runId" << manifest.runId;
        // The brackets and braces sent as text are FileStorage's signs for opening and closing a
        // list or a map; each one opened has to be closed.
        out << "cameras"
            << "[";
        for (const CameraRecord& camera : manifest.cameras) {
            out << "{"
                << "path" << camera.path << "size" << asText(camera.size) << "}";
        }
        out << "]";
        out << "stitchStatus" << manifest.stitchStatus << "stitchReason" << manifest.stitchReason;
        out << "panUpscale" << (manifest.panUpscale ? 1 : 0);
        out << "files"
            << "[";
        for (const FileRecord& record : manifest.files) {
            out << "{"
                << "name" << record.name << "stage" << record.stage << "size" << asText(record.size)
                << "modified" << asText(record.modifiedNanoseconds) << "}";
        }
        out << "]";
        // Closed inside the try, so that an exception while the file is being finished is also
        // returned as an error.
        out.release();
    } catch (const cv::Exception& exception) {
        error = "cannot write " + file.string() + ": " + exception.msg;
        return false;
    }
    return true;
}

std::optional<RunManifest> readManifest(const std::filesystem::path& file, std::string& error) {
    if (!std::filesystem::is_regular_file(file)) {
        error = "there is no " + file.filename().string();
        return std::nullopt;
    }
    RunManifest manifest;
    try {
        cv::FileStorage in(file.string(), cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
        if (!in.isOpened()) throw std::invalid_argument("unreadable");
        manifest.runId = static_cast<std::string>(in["runId"]);
        for (const cv::FileNode& camera : in["cameras"]) {
            manifest.cameras.push_back({static_cast<std::string>(camera["path"]), fromText(camera["size"])});
        }
        manifest.stitchStatus = static_cast<int>(in["stitchStatus"]);
        manifest.stitchReason = static_cast<std::string>(in["stitchReason"]);
        // Absent from the records of jobs before it: they never upscaled.
        manifest.panUpscale = static_cast<int>(in["panUpscale"]) != 0;
        for (const cv::FileNode& record : in["files"]) {
            manifest.files.push_back({static_cast<std::string>(record["name"]),
                                      static_cast<std::string>(record["stage"]), fromText(record["size"]),
                                      fromText(record["modified"])});
        }
    } catch (const std::exception&) {
        // Clearing the id sends each failure, even one after several entries were read, to the
        // refusal below, so a half-filled record is not returned. A file without a runId ends
        // there too, since a missing text reads as empty.
        manifest.runId.clear();
    }
    if (manifest.runId.empty()) {
        error = file.string() + " is not a record of a scenecast-run job";
        return std::nullopt;
    }
    return manifest;
}

std::string changedSince(const FileRecord& record, const std::filesystem::path& directory) {
    struct stat status {};
    if (!statFile(directory / record.name, status)) return "is missing";
    // The contents are not read: a file rewritten with the same bytes but a new modification time
    // counts as changed.
    if (static_cast<long long>(status.st_size) != record.size ||
        nanoseconds(status) != record.modifiedNanoseconds)
        return "has changed since that run";
    return "";
}

}  // namespace outputs
