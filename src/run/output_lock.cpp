#include "output_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

OutputLock::OutputLock(const std::filesystem::path& directory) {
    // Close-on-exec: a stage started while the lock is held must not hold it after the job has ended.
    descriptor_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    if (flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return;
    error_ = errno == EWOULDBLOCK ? "another scenecast-run is writing into it" : std::strerror(errno);
}

OutputLock::~OutputLock() {
    if (descriptor_ >= 0) close(descriptor_);
}
