#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under the system's temporary directory, removed with everything in it at the end of
// the scope.
class TempDirectory {
  public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return directory; }
    std::string file(const std::string& name) const { return directory + "/" + name; }

  private:
    std::string directory;
};

// Makes a directory the working directory for the scope (for code that uses relative file names).
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::string& path);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::string previous;
};

void writeTextFile(const std::string& path, const std::string& text);

// The whole file, byte for byte; empty when it cannot be read.
std::string readTextFile(const std::string& path);

// The names of the entries of a directory, sorted.
std::vector<std::string> fileNamesIn(const std::string& directory);

}  // namespace testsupport
