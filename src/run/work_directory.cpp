/*
 * Gives a job a private directory, lists what it has written there and moves the results out by
 * renaming. Old work directories are cleared before a new one is made, beside the output directory
 * or else inside it. A hidden marker file identifies them, and filesIn skips hidden names, which
 * keeps the marker out of the published outputs.
 */
#include "work_directory.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Marks a directory as a job's work directory, so that only those are ever removed as left over.
const char* const kMarker = ".scenecast-work";
const char* const kSuffix = ".run-";

// Both tests give false on an error, so a directory that cannot be examined counts as foreign and
// stays.
bool isWorkDirectory(const fs::path& directory) {
    std::error_code error;
    return fs::is_directory(directory, error) && fs::is_regular_file(directory / kMarker, error);
}

// Work directories of earlier jobs into outputDirectory: beside it and inside it.
void removeLeftOvers(const fs::path& outputDirectory) {
    const std::string besidePrefix = outputDirectory.filename().string() + kSuffix;
    const std::string insidePrefix = kSuffix;
    for (const auto& [parent, prefix] :
         {std::pair(outputDirectory.parent_path(), besidePrefix), std::pair(outputDirectory, insidePrefix)}) {
        std::error_code error;
        // A parent that cannot be opened, such as the empty one of a bare relative name, is
        // skipped without failing the job.
        for (fs::directory_iterator entry(parent, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            // The name alone is not enough: a user's own out.run-old has the prefix but no marker,
            // and is kept.
            if (name.rfind(prefix, 0) != 0 || !isWorkDirectory(entry->path())) continue;
            std::error_code ignored;
            fs::remove_all(entry->path(), ignored);
        }
    }
}

std::optional<fs::path> makeFresh(const fs::path& pattern) {
    std::string text = pattern.string() + "XXXXXX";
    // mkdtemp writes the name it chose over the six X's, so text holds the real path from here on.
    if (mkdtemp(text.data()) == nullptr) return std::nullopt;
    std::ofstream marker(fs::path(text) / kMarker);
    if (!marker) {
        std::error_code ignored;
        fs::remove_all(text, ignored);
        return std::nullopt;
    }
    return fs::path(text);
}

}  // namespace

namespace workdir {

std::optional<fs::path> makeWorkDirectory(const fs::path& outputDirectory, std::string& error) {
    const fs::path directory = outputDirectory.lexically_normal();
    // Normalising "out/" keeps the slash and leaves no file name; parent_path turns it into "out".
    // Otherwise the suffix would land inside, as "out/.run-".
    const fs::path normal = directory.has_filename() ? directory : directory.parent_path();
    removeLeftOvers(normal);
    // A bare relative name has no parent path and the root is its own, so both go straight to the
    // inside attempt.
    if (normal.has_parent_path() && normal.parent_path() != normal) {
        if (auto beside = makeFresh(normal.string() + kSuffix)) return beside;
    }
    if (auto inside = makeFresh(normal / kSuffix)) return inside;
    error = "cannot make a work directory beside or inside " + normal.string() + ": " + std::strerror(errno);
    return std::nullopt;
}

std::vector<std::string> filesIn(const fs::path& workDirectory) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(workDirectory, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code ignored;
        if (name.empty() || name[0] == '.' || !entry->is_regular_file(ignored)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool publishWorkDirectory(const fs::path& workDirectory, const fs::path& outputDirectory,
                          const std::vector<std::string>& replaced, const std::string& lastFile,
                          std::string& error) {
    std::error_code failure;
    // First the record goes: until the new one is in place, nothing claims the directory's set is whole.
    fs::remove(outputDirectory / lastFile, failure);
    const std::vector<std::string> made = filesIn(workDirectory);
    for (const std::string& name : made) {
        if (name == lastFile) continue;
        fs::rename(workDirectory / name, outputDirectory / name, failure);
        if (failure) {
            error = "cannot move " + (workDirectory / name).string() + " into " + outputDirectory.string() +
                    ": " + failure.message();
            return false;
        }
    }
    for (const std::string& name : replaced) {
        // The list was taken before the moves, so it still names what has just arrived: with a and
        // b in replaced and only a made, b alone is deleted.
        if (std::find(made.begin(), made.end(), name) != made.end()) continue;
        std::error_code ignored;
        if (fs::is_regular_file(outputDirectory / name, ignored)) fs::remove(outputDirectory / name, ignored);
    }
    if (std::find(made.begin(), made.end(), lastFile) != made.end()) {
        fs::rename(workDirectory / lastFile, outputDirectory / lastFile, failure);
        if (failure) {
            error = "cannot move " + (workDirectory / lastFile).string() + " into " +
                    outputDirectory.string() + ": " + failure.message();
            return false;
        }
    }
    // The outputs are already in place, so failing to delete the work directory does not fail the
    // publishing.
    fs::remove_all(workDirectory, failure);
    return true;
}

}  // namespace workdir
