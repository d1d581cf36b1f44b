/*
 * Derives a temporary name at construction, which commit renames over the target and discard
 * removes.
 */
#include "common/PendingFile.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string temporaryNameFor(const std::string& finalPath) {
    const fs::path target(finalPath);
    // For "out/clip.mp4" in process 42 this gives ".clip.partial-42.mp4".
    const std::string name =
        "." + target.stem().string() + ".partial-" + std::to_string(getpid()) + target.extension().string();
    return (target.parent_path() / name).string();
}

}  // namespace

// temporaryPath is computed from targetPath, so targetPath must stay declared first in the class.
PendingFile::PendingFile(std::string finalPath)
    : targetPath(std::move(finalPath)), temporaryPath(temporaryNameFor(targetPath)) {}

PendingFile::~PendingFile() {
    if (!committed) discard();
}

bool PendingFile::commit(std::string& error) {
    std::error_code code;
    fs::rename(temporaryPath, targetPath, code);
    if (code) {
        error = "cannot rename " + temporaryPath + " to " + targetPath + ": " + code.message();
        discard();
        return false;
    }
    committed = true;
    return true;
}

void PendingFile::discard() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, so the destructor can call this,
    // even after a failed commit has already removed the file.
    fs::remove(temporaryPath, ignored);
}

long long fileSize(const std::string& path) {
    std::error_code code;
    const std::uintmax_t size = fs::file_size(path, code);
    return code ? -1 : static_cast<long long>(size);
}
