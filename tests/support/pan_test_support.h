#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "program_run.h"
#include "temp_directory.h"
#include "video_frames.h"

// Helpers shared by the panning tests: the common scratch directories and program runs under their
// panning names, and clips whose every pixel tells where in the frame it came from.
namespace pantest {

using TempDir = testsupport::TempDirectory;
using testsupport::ProgramRun;
using testsupport::readAllFrames;
using testsupport::runProgram;
using testsupport::writeTextFile;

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

}  // namespace pantest
