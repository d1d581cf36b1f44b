/*
 * Makes the undistortion maps of each camera and runs frames through them. lensCorrections finds
 * and reads the lens file of each video and hands the model to forFrames, which scales it to the
 * frame size and computes the maps; correctFrames later sends each frame through apply. A failure
 * gives an empty list and a line in error, while an empty list of files gives the same empty list
 * and leaves error alone.
 */
#include "stitching/lens/lens_correction.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Only corrected pixels that the picture has: the corrected view is the largest that holds none of the
// remap's border.
constexpr double kKeepOnlyValidPixels = 0.0;

std::string sizeText(cv::Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

}  // namespace

std::shared_ptr<const LensCorrection> LensCorrection::forFrames(const LensModel& lens, cv::Size frameSize,
                                                                std::string& error) {
    const std::optional<LensModel> scaled = lens.forPictureSize(frameSize);
    if (!scaled) {
        // The text opens with a verb because lensCorrections puts the lens file's name before it.
        error = "was measured on " + sizeText(lens.imageSize) + " pictures, whose aspect is not that of " +
                sizeText(frameSize) + " frames";
        return nullptr;
    }
    // Held as non-const only while its fields are filled; callers get a pointer to const, so the
    // maps stay as made.
    auto correction = std::shared_ptr<LensCorrection>(new LensCorrection());
    correction->size = frameSize;
    const cv::Mat matrix(scaled->cameraMatrix);
    correction->corrected = cv::Matx33d(cv::getOptimalNewCameraMatrix(matrix, scaled->distortion, frameSize,
                                                                      kKeepOnlyValidPixels, frameSize));
    // Fixed-point maps: the remap is about twice as fast as with float maps, to a 32nd of a pixel.
    cv::initUndistortRectifyMap(matrix, scaled->distortion, cv::noArray(), cv::Mat(correction->corrected),
                                frameSize, CV_16SC2, correction->mapXY, correction->mapInterpolation);
    return correction;
}

void LensCorrection::apply(const cv::Mat& distorted, cv::Mat& corrected) const {
    // A frame of another size than the camera's is not this lens's picture; it passes as it is.
    if (distorted.size() != size) {
        distorted.copyTo(corrected);
        return;
    }
    // At the rim the interpolation can reach past the picture; repeating the edge pixel keeps
    // black from being mixed in.
    cv::remap(distorted, corrected, mapXY, mapInterpolation, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

std::vector<std::shared_ptr<const LensCorrection>> lensCorrections(const std::vector<std::string>& files,
                                                                   const std::vector<cv::Size>& frameSizes,
                                                                   std::string& error) {
    if (files.empty()) return {};
    // Past this check files[j] is within range for every video whenever there is more than one
    // file.
    if (files.size() != 1 && files.size() != frameSizes.size()) {
        error = "LensFiles names " + std::to_string(files.size()) + " lens files for " +
                std::to_string(frameSizes.size()) + " videos: give one for every video, or one for all";
        return {};
    }
    std::vector<std::shared_ptr<const LensCorrection>> corrections;
    // A shared file is read again for each video and gets its own maps, since the videos may
    // differ in frame size.
    for (size_t j = 0; j < frameSizes.size(); ++j) {
        const std::string& file = files.size() == 1 ? files.front() : files[j];
        const std::optional<LensModel> lens = readLensFile(file, error);
        if (!lens) return {};
        std::string reason;
        corrections.push_back(LensCorrection::forFrames(*lens, frameSizes[j], reason));
        // To correctFrames a null entry means a frame to leave alone, so a failed correction must
        // not stay in the list.
        if (!corrections.back()) {
            error = "lens file " + file + " " + reason + " (video #" + std::to_string(j + 1) + ")";
            return {};
        }
    }
    return corrections;
}

void correctFrames(const std::vector<std::shared_ptr<const LensCorrection>>& corrections,
                   std::vector<cv::Mat>& frames) {
    for (size_t j = 0; j < frames.size() && j < corrections.size(); ++j) {
        if (!corrections[j] || frames[j].empty()) continue;
        // A new picture each time, as apply needs separate data; other holders of the old frame's
        // buffer keep their uncorrected pixels.
        cv::Mat corrected;
        corrections[j]->apply(frames[j], corrected);
        frames[j] = corrected;
    }
}
