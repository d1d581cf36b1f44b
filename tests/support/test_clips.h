#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// Small generated inputs for the tracking tests.
namespace test_clips {

// An empty directory of its own for one test, under the test's temporary directory.
std::string freshDirectory(const std::string& name);

// Writes frames 0..count-1 made by frameAt as an MJPG .avi; false if the writer cannot be opened.
// MJPG codes every frame on its own, so unchanged areas decode identically from frame to frame.
bool writeClip(const std::string& path, int count, cv::Size size, const std::function<cv::Mat(int)>& frameAt);

// A square subject of side `side` made of small bright dots `dotSpacing` apart on a flat background, its
// top-left corner at `corner`. The dots break the three-frame difference into dozens of blobs, as a textured
// moving subject does; a plain square would give only a few contours and never count as movement.
cv::Mat subjectFrame(cv::Size size, cv::Point corner, int side, int dotSpacing = 12);

// A subject of dots moving steadily to the right through the middle of a small frame, where the tracker
// searches before its first detection.
struct MovingSubject {
    cv::Size size{320, 240};
    int side = 72;
    cv::Point start{124, 90};
    int step = 3;

    cv::Point corner(int frame) const { return start + cv::Point(step * frame, 0); }
    bool write(const std::string& path, int frames) const;
};

std::vector<std::string> readLines(const std::string& path);

// Sets (or, with nullptr, removes) an environment variable for the lifetime of the object.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name;
    bool hadValue;
    std::string oldValue;
};

}  // namespace test_clips
