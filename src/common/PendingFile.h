#pragma once

#include <string>

// An output written under a temporary name in the directory of its final name and renamed over the final
// name only once it is whole. The final name therefore holds either the file it held before or a complete
// new one, never half a file; a pending file that is not committed is removed with its object.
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

    // Renames the written file to its final name. False, with the reason in error, when it cannot.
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
