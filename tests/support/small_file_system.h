#pragma once

#include <string>

#include "temp_directory.h"

namespace testsupport {

// A file system of its own (tmpfs) of a few kilobytes, mounted for the scope, on which writes run out of
// space for real. Mounting needs root; available() says whether it worked, so a test can skip without it.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(int kilobytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool available() const { return mounted; }
    const std::string& path() const { return root.path(); }
    std::string file(const std::string& name) const { return root.file(name); }

  private:
    TempDirectory root;
    bool mounted = false;
};

}  // namespace testsupport
