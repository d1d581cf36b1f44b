/*
 * Constructors create a scratch directory or switch the process into one, and the matching
 * destructors undo that, passing an error_code so that cleanup errors do not throw.
 */
#include "TempDirectory.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

TempDirectory::TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "scenecast-test-XXXXXX").string();
    // mkdtemp creates the directory and writes its final name over the X's, so it needs pattern's
    // own writable buffer.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
    directory = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

WorkingDirectory::WorkingDirectory(const std::string& path)
    : previous(std::filesystem::current_path().string()) {
    std::filesystem::current_path(path);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

void writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

}  // namespace testsupport
