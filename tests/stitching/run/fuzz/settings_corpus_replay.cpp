// Runs the settings reader's fuzz target over files and directories of inputs (its seed corpus, or inputs a
// fuzzing run found), so they stay a regression test without the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A broken invariant aborts the process from in here, so the inputs after it are not replayed and
// the return value says nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Returns what to add to the failure count: 1 for a file that cannot be opened, 0 once the target
// has returned.
int replay(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "settings_corpus_replay: cannot read %s\n", path.c_str());
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: settings_corpus_replay FILE_OR_DIRECTORY...\n");
        return 2;
    }
    int failures = 0, inputs = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(argv[i])) {
            // Looks one level deep, in whatever order the directory yields; subdirectories are
            // skipped.
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file()) paths.push_back(entry.path());
        } else {
            // A path that does not exist lands here too, and replay() then reports it.
            paths.push_back(argv[i]);
        }
        for (const std::filesystem::path& path : paths) {
            failures += replay(path);
            ++inputs;
        }
    }
    // An empty directory fails the run, since a test that replayed nothing would otherwise pass.
    if (inputs == 0) {
        std::fprintf(stderr, "settings_corpus_replay: no inputs\n");
        return 1;
    }
    std::printf("settings_corpus_replay: %d inputs, every invariant held\n", inputs);
    return failures == 0 ? 0 : 1;
}
