#pragma once

#include <string>
#include <vector>

// An output written under a temporary name in the directory of its final name and renamed over the final
// name only once it is whole. The final name therefore holds either the file it held before or a complete
// new one, never half a file; a pending file that is not committed is removed with its object. A symbolic
// link at the final name is replaced by the file, never written through: what it points to stays as it was.
//
// A run killed outright (SIGKILL, a power cut) cannot remove its pending file. Creating a pending file
// removes those that earlier runs of the final name left: hidden files named as this class names them, of
// processes that no longer run. A run that is still going keeps its own.
class PendingFile {
  public:
    explicit PendingFile(std::string finalPath);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Where to write: hidden, unique to this process, and ending in the final name's extension, so that a
    // video writer picks the same container as for the final name.
    const std::string& path() const { return temporaryPath; }
    const std::string& finalPath() const { return targetPath; }

    // Whether the file being written is still there; when it (or its directory) was removed during the run,
    // false with error saying so.
    bool stillThere(std::string& error) const;
    // Renames the written file to its final name. False, with the reason in error, when it cannot: the
    // pending file (or its directory) was removed while it was written, or the rename fails. Nothing is
    // left behind either way.
    bool commit(std::string& error);
    // Removes what was written so far (also done by the destructor when not committed).
    void discard();

  private:
    std::string targetPath;
    std::string temporaryPath;
    bool committed = false;
};

// Size of a file in bytes, or -1 when it cannot be read.
long long fileSize(const std::string& path);

// The pending files of finalPath that processes no longer running left in its directory, as PendingFile
// names them.
std::vector<std::string> abandonedPendingFiles(const std::string& finalPath);
