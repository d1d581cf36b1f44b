#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

// Helpers shared by the panning tests: scratch directories, programs run in their own process, and clips
// whose every pixel tells where in the frame it came from.
namespace pantest {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

  private:
    std::string _path;
};

struct ProgramRun {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program in its own process in the given directory, capturing its standard output and error.
// Each run starts from the program's built-in state, as a user's run does. extraEnvironment entries
// ("NAME=value") are added to, or replace, this process's environment.
ProgramRun runProgram(const std::string& workingDirectory, const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnvironment = {});

void writeTextFile(const std::string& fileName, const std::string& text);
bool fileExists(const std::string& fileName);

// Frame frameIndex of a test clip: random colour blobs, different in every frame, so that a picture can be
// traced to the one frame and place it was cut from.
cv::Mat patternFrame(cv::Size size, int frameIndex);
// Writes an MJPG .avi of patternFrame(size, 0..frames-1).
void writePatternClip(const std::string& fileName, cv::Size size, int frames, double fps);

struct CropMatch {
    cv::Point topLeft;  // where in the source the crop fits best
    double score = -1;  // normalised correlation there: near 1 for a true crop, near 0 for another frame
};
// Searches the source within reach pixels of the expected place for the crop.
CropMatch locateCrop(const cv::Mat& crop, const cv::Mat& source, cv::Point expectedTopLeft, int reach);

std::vector<cv::Mat> readAllFrames(const std::string& fileName);

}  // namespace pantest
