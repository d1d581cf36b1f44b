/*
 * Runs programs in their own process with captured output, and makes clips whose frames can be
 * computed again from their index. A run forks, redirects both streams to files in a scratch
 * directory, executes the program, waits, and reads the files back. For pictures, writePatternClip
 * stores patternFrame(size, i), readAllFrames decodes a result, and locateCrop compares it with a
 * freshly computed pattern, so no reference pictures are needed.
 */
#include "PanTestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace pantest {
namespace {
// Random colour blobs of about this many pixels: fine enough to pin a position to the pixel, coarse
// enough to survive lossy codecs.
const int kBlobSize = 4;
// The frame index is added to this seed, so frame 0 uses 1000 and frame 1 uses 1001. The clip
// writer and the checks thus get identical pictures.
const unsigned kPatternSeed = 1000;
const int kPatchSide = 160;

std::string readFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The result points into the given strings, which must outlive it and stay unchanged. The closing
// null is the end mark execve needs.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& e : extra) {
            // The comparison includes the '=', so "PATH=/nonexistent" replaces "PATH=..." but
            // leaves a longer name such as "PATHS=..." alone.
            if (text.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0) replaced = true;
        }
        if (!replaced) result.push_back(text);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "scenecast-pan-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    _path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing from a
    // destructor.
    std::filesystem::remove_all(_path, ignored);
}

ProgramRun runProgram(const std::string& workingDirectory, const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnvironment) {
    // A directory apart from the working directory, so tests that list the latter do not find
    // these two files.
    TempDir capture;
    const std::string outFile = capture.file("out");
    const std::string errFile = capture.file("err");
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = environmentWith(extraEnvironment);
    // Built before the fork, because allocating memory in the child would not be
    // async-signal-safe.
    std::vector<char*> argPointers = pointers(arguments);
    std::vector<char*> envPointers = pointers(environment);

    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(workingDirectory.c_str()) != 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // execve does not search the PATH, so argv[0] must be a path. If it fails, the child ends
        // with 127.
        execve(argPointers[0], argPointers.data(), envPointers.data());
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    // A failed fork or wait returns the defaults: exit code -1 and empty texts.
    if (child < 0 || waitpid(child, &status, 0) != child) return run;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
}

void writeTextFile(const std::string& fileName, const std::string& text) {
    std::ofstream out(fileName, std::ios::binary);
    out << text;
}

bool fileExists(const std::string& fileName) { return std::filesystem::exists(fileName); }

cv::Mat patternFrame(cv::Size size, int frameIndex) {
    cv::RNG rng(kPatternSeed + frameIndex);
    // Rounded up so that the blobs cover the whole frame: 240x178 gives 60x45 blobs.
    cv::Mat coarse(
        cv::Size((size.width + kBlobSize - 1) / kBlobSize, (size.height + kBlobSize - 1) / kBlobSize),
        CV_8UC3);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat frame;
    cv::resize(coarse, frame, size, 0, 0, cv::INTER_CUBIC);
    return frame;
}

void writePatternClip(const std::string& fileName, cv::Size size, int frames, double fps) {
    cv::VideoWriter writer(fileName, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, size, true);
    if (!writer.isOpened()) throw std::runtime_error("cannot write the test clip " + fileName);
    for (int i = 0; i < frames; ++i) writer.write(patternFrame(size, i));
}

CropMatch locateCrop(const cv::Mat& crop, const cv::Mat& source, cv::Point expectedTopLeft, int reach) {
    // A patch from the crop's middle pins the position as well as the whole crop, at a fraction of the cost.
    const cv::Size patchSize(std::min(crop.cols, kPatchSide), std::min(crop.rows, kPatchSide));
    const cv::Point patchOffset((crop.cols - patchSize.width) / 2, (crop.rows - patchSize.height) / 2);
    // The search area is clipped to the source, so an expected place near an edge is allowed.
    const cv::Rect searched = cv::Rect(expectedTopLeft + patchOffset - cv::Point(reach, reach),
                                       patchSize + cv::Size(2 * reach, 2 * reach)) &
                              cv::Rect(cv::Point(0, 0), source.size());
    CropMatch match;
    // matchTemplate needs equal types and a search area no smaller than the patch. Otherwise the
    // score stays -1, which fails the callers' checks.
    if (searched.width < patchSize.width || searched.height < patchSize.height ||
        crop.type() != source.type()) {
        return match;
    }
    cv::Mat scores;
    cv::matchTemplate(source(searched), crop(cv::Rect(patchOffset, patchSize)), scores, cv::TM_CCOEFF_NORMED);
    cv::Point best;
    cv::minMaxLoc(scores, nullptr, &match.score, nullptr, &best);
    // best counts from the corner of the searched area. For an 800x600 crop at (400, 90) with
    // reach 6, that corner is (714, 304) and the patch offset (320, 220), so a best of (6, 6)
    // gives back (400, 90).
    match.topLeft = searched.tl() + best - patchOffset;
    return match;
}

std::vector<cv::Mat> readAllFrames(const std::string& fileName) {
    std::vector<cv::Mat> frames;
    cv::VideoCapture capture(fileName);
    // One Mat serves every read, so the loop stores clones; plain copies could all share one
    // buffer.
    cv::Mat frame;
    while (capture.read(frame)) frames.push_back(frame.clone());
    return frames;
}

}  // namespace pantest
