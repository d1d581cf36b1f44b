#include "small_file_system.h"

#include <sys/mount.h>

namespace testsupport {

SmallFileSystem::SmallFileSystem(int kilobytes) {
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    mounted = mount("tmpfs", root.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    // Before the directory itself is removed; lazily, in case a program still holds a file open there.
    if (mounted) umount2(root.path().c_str(), MNT_DETACH);
}

}  // namespace testsupport
