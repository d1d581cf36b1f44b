#pragma once

#include <filesystem>
#include <string>

// One job at a time per output directory: two jobs writing into one directory would mix their files. The
// lock is the kernel's advisory lock on the directory itself, so nothing is left behind and a job that is
// killed releases it with its process.
class OutputLock {
  public:
    // Tries to lock the directory (which must exist) without waiting.
    explicit OutputLock(const std::filesystem::path& directory);
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    bool held() const { return descriptor_ >= 0 && error_.empty(); }
    // Why it is not held: "another scenecast-run is writing into it", or the system's reason.
    const std::string& error() const { return error_; }

  private:
    int descriptor_ = -1;
    std::string error_;
};
