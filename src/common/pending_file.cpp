#include "common/pending_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const std::string kPartialMark = ".partial-";

// "." + stem + ".partial-" + process id + extension, beside the final name.
std::string pendingName(const fs::path& target, const std::string& process) {
    return "." + target.stem().string() + kPartialMark + process + target.extension().string();
}

std::string temporaryNameFor(const std::string& finalPath) {
    const fs::path target(finalPath);
    return (target.parent_path() / pendingName(target, std::to_string(getpid()))).string();
}

// The process id in a pending file's name for target, or 0 when the name is not one.
long processOf(const std::string& name, const fs::path& target) {
    const std::string prefix = "." + target.stem().string() + kPartialMark;
    const std::string suffix = target.extension().string();
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stol(digits);
}

// A directory that is gone, or that was removed while this process still has it as its working directory.
bool removed(const fs::path& directory) {
    struct stat status {};
    return ::stat(directory.empty() ? "." : directory.c_str(), &status) != 0 || status.st_nlink == 0;
}

// A process that may be signalled, or that exists under another user, is running.
bool running(long process) { return kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM; }

}  // namespace

std::vector<std::string> abandonedPendingFiles(const std::string& finalPath) {
    const fs::path target(finalPath);
    const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::vector<std::string> abandoned;
    std::error_code code;
    for (fs::directory_iterator entry(directory, code), end; !code && entry != end; entry.increment(code)) {
        const std::string name = entry->path().filename().string();
        const long process = processOf(name, target);
        if (process > 0 && process != getpid() && !running(process))
            abandoned.push_back((target.parent_path() / name).string());
    }
    return abandoned;
}

PendingFile::PendingFile(std::string finalPath)
    : targetPath(std::move(finalPath)), temporaryPath(temporaryNameFor(targetPath)) {
    std::error_code ignored;
    for (const std::string& left : abandonedPendingFiles(targetPath)) fs::remove(left, ignored);
    // Whatever has this process's name is an earlier process's with the same id: a writer must not follow
    // a link left there.
    fs::remove(temporaryPath, ignored);
}

PendingFile::~PendingFile() {
    if (!committed) discard();
}

bool PendingFile::stillThere(std::string& error) const {
    std::error_code code;
    const fs::file_status written = fs::symlink_status(temporaryPath, code);
    if (!code && fs::is_regular_file(written)) return true;
    const fs::path directory = fs::path(targetPath).parent_path();
    error = (removed(directory)
                 ? "its directory (" + (directory.empty() ? std::string(".") : directory.string()) + ")"
                 : "the file being written (" + temporaryPath + ")") +
            " was removed during the run; " + targetPath + " was not written";
    return false;
}

bool PendingFile::commit(std::string& error) {
    if (!stillThere(error)) {
        discard();
        return false;
    }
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
    fs::remove(temporaryPath, ignored);
}

long long fileSize(const std::string& path) {
    std::error_code code;
    const std::uintmax_t size = fs::file_size(path, code);
    return code ? -1 : static_cast<long long>(size);
}
