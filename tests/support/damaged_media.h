#pragma once

#include <opencv2/core.hpp>
#include <string>

// Media that is not what it seems, made from a good video or picture: a file cut short, a frame destroyed
// in the middle, random bytes, a picture under a video's name.
namespace testsupport {

// Copies the first keptShare (0..1) of a file's bytes, as an interrupted copy or download leaves it.
void writeCutCopy(const std::string& from, const std::string& to, double keptShare);
// Copies a Motion-JPEG AVI with the picture data of one frame (counted from 0) overwritten, so that this
// frame cannot be decoded while the container stays whole.
void writeCopyWithDamagedFrame(const std::string& from, const std::string& to, int frame);
// Bytes from a fixed seed, no header of any kind.
void writeRandomBytes(const std::string& path, int size);
// The picture as PNG, under whatever name is given.
void writePng(const std::string& path, const cv::Mat& picture);

}  // namespace testsupport
