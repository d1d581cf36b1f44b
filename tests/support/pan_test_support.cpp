#include "pan_test_support.h"

#include <algorithm>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <stdexcept>

namespace pantest {
namespace {
// Random colour blobs of about this many pixels: fine enough to pin a position to the pixel, coarse
// enough to survive lossy codecs.
const int kBlobSize = 4;
const unsigned kPatternSeed = 1000;
const int kPatchSide = 160;

}  // namespace

bool fileExists(const std::string& fileName) { return std::filesystem::exists(fileName); }

cv::Mat patternFrame(cv::Size size, int frameIndex) {
    cv::RNG rng(kPatternSeed + frameIndex);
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
    const cv::Rect searched = cv::Rect(expectedTopLeft + patchOffset - cv::Point(reach, reach),
                                       patchSize + cv::Size(2 * reach, 2 * reach)) &
                              cv::Rect(cv::Point(0, 0), source.size());
    CropMatch match;
    if (searched.width < patchSize.width || searched.height < patchSize.height ||
        crop.type() != source.type()) {
        return match;
    }
    cv::Mat scores;
    cv::matchTemplate(source(searched), crop(cv::Rect(patchOffset, patchSize)), scores, cv::TM_CCOEFF_NORMED);
    cv::Point best;
    cv::minMaxLoc(scores, nullptr, &match.score, nullptr, &best);
    match.topLeft = searched.tl() + best - patchOffset;
    return match;
}

}  // namespace pantest
