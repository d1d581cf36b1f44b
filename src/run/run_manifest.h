#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The record a finished job leaves beside its outputs (scenecast-run.json): which run made them, from
// which cameras, how the stitch ended, and each file with the stage that made it and its size and
// modification time as the job left it. A later job that starts from a stage (--from) checks against it
// that the files it builds on are still that run's, and never mixes another run's file into its own.
namespace outputs {

extern const char* const kManifestFile;

// The stages a job runs, in order, under the names --from takes.
extern const char* const kStitchStage;
extern const char* const kTrackStage;
extern const char* const kPanStage;
extern const char* const kShareStage;
extern const char* const kPicturesStage;

struct FileRecord {
    std::string name;  // in the output directory
    std::string stage;
    long long size = 0;
    long long modifiedNanoseconds = 0;
};

struct CameraRecord {
    std::string path;  // absolute
    long long size = 0;
};

struct RunManifest {
    std::string runId;
    std::vector<CameraRecord> cameras;
    int stitchStatus = 0;      // 0, or 3 when the panorama was written but may be short or wrong
    std::string stitchReason;  // for status 3: the stitcher's own line about it
    bool panUpscale = false;  // scenecast-pan ran with --upscale (the window's narrowest width depends on it)
    std::vector<FileRecord> files;
};

// The file as it is now; nothing when it is not a regular file.
std::optional<FileRecord> recordFile(const std::filesystem::path& directory, const std::string& name,
                                     const std::string& stage);

// False, with the reason in error, when the file cannot be written.
bool writeManifest(const RunManifest& manifest, const std::filesystem::path& file, std::string& error);
// Nothing, with the reason in error, when the file is missing or is not a job's record.
std::optional<RunManifest> readManifest(const std::filesystem::path& file, std::string& error);

// Empty when the file in directory is still the one recorded, else why not ("is missing", "has changed
// since that run").
std::string changedSince(const FileRecord& record, const std::filesystem::path& directory);

}  // namespace outputs
