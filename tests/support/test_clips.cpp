/*
 * Generates the tracking tests' inputs: scratch directories, motion clips and temporary
 * environment settings. Directories lie under one root per process, then one per test, then the
 * requested name. MovingSubject::write() passes a frame maker to writeClip(), which calls it once
 * for each frame index and encodes the results.
 */
#include "test_clips.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace test_clips {

namespace {

// One root per process, removed when the process ends: tests of several build trees may run at once.
class ProcessScratch {
  public:
    ProcessScratch()
        : root(std::filesystem::path(::testing::TempDir()) /
               ("scenecast-tracking-" + std::to_string(getpid()))) {}
    ~ProcessScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    const std::filesystem::path root;
};

}  // namespace

std::string freshDirectory(const std::string& name) {
    // Created on the first call and destroyed at normal process exit, which removes the
    // directories of all tests together.
    static const ProcessScratch scratch;
    // googletest gives a null pointer outside a running test, so this must be called from within
    // one.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path directory =
        scratch.root / (std::string(test->test_suite_name()) + "." + test->name()) / name;
    // A second call with the same name in the same test empties the directory, so earlier files in
    // it are lost.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory.string();
}

bool writeClip(const std::string& path, int count, cv::Size size,
               const std::function<cv::Mat(int)>& frameAt) {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, size);
    if (!writer.isOpened()) return false;
    // Each frame must have the size given to the writer; the file is completed when writer goes
    // out of scope.
    for (int k = 0; k < count; ++k) writer.write(frameAt(k));
    return true;
}

cv::Mat subjectFrame(cv::Size size, cv::Point corner, int side, int dotSpacing) {
    constexpr int kDotSide = 3;
    cv::Mat frame(size, CV_8UC3, cv::Scalar(40, 40, 40));
    // Only whole dots are drawn. A side of 72 with spacing 12 puts them at 0, 12, ... 60, six each
    // way and 36 in all.
    for (int y = 0; y + kDotSide <= side; y += dotSpacing) {
        for (int x = 0; x + kDotSide <= side; x += dotSpacing) {
            cv::rectangle(frame, cv::Rect(corner.x + x, corner.y + y, kDotSide, kDotSide),
                          cv::Scalar(230, 230, 230), cv::FILLED);
        }
    }
    return frame;
}

bool MovingSubject::write(const std::string& path, int frames) const {
    // With the default values the last dots end at x = 187 + 3 * k, so the subject is wholly
    // inside the 320-pixel frame up to k = 44.
    return writeClip(path, frames, size, [this](int k) { return subjectFrame(size, corner(k), side); });
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

ScopedEnvironment::ScopedEnvironment(const char* variable, const char* value) : name(variable) {
    // The old value is copied before the variable changes, since setenv may invalidate the
    // pointer. hadValue keeps a variable that was set but empty apart from one that was unset.
    const char* old = std::getenv(variable);
    hadValue = old != nullptr;
    if (old) oldValue = old;
    if (value)
        setenv(variable, value, 1);
    else
        unsetenv(variable);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (hadValue)
        setenv(name.c_str(), oldValue.c_str(), 1);
    else
        unsetenv(name.c_str());
}

}  // namespace test_clips
