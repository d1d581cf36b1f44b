/*
 * Fits a measured lens to another picture size and carries it to and from a YAML file. The reader
 * checks the picture size, the matrix and the coefficients before it gives a model out, and
 * forPictureSize relies on that size being positive, as it divides by it. The reprojection error,
 * the board count and the square size are passed on as read.
 */
#include "stitching/lens/lens_model.h"

#include <cmath>
#include <filesystem>

namespace {

// Writer and reader share these keys; after a renaming, files written earlier would lack the
// entry.
const char* const kImageWidth = "imageWidth";
const char* const kImageHeight = "imageHeight";
const char* const kCameraMatrix = "cameraMatrix";
const char* const kDistortion = "distortionCoefficients";
const char* const kReprojectionError = "reprojectionError";
const char* const kBoards = "boards";
const char* const kSquareMm = "squareMm";
constexpr double kAspectTolerancePixels = 1.5;

// The coefficient counts OpenCV's distortion model takes.
bool validCoefficientCount(int count) {
    return count == 4 || count == 5 || count == 8 || count == 12 || count == 14;
}

}  // namespace

std::optional<LensModel> LensModel::forPictureSize(cv::Size size) const {
    // Equal aspects, to within the rounding of a scaled side.
    const double widthFromHeight = static_cast<double>(imageSize.width) * size.height / imageSize.height;
    // A 4000x3000 lens asked for 1366x1025 gives 1366.67, within the tolerance; for 1920x1080 it
    // gives 1440, 480 pixels off, and is refused.
    if (std::fabs(widthFromHeight - size.width) > kAspectTolerancePixels) return std::nullopt;
    // The distortion works on coordinates already divided by the focal length, so it holds at any
    // picture size.
    LensModel scaled = *this;
    const double sx = static_cast<double>(size.width) / imageSize.width;
    const double sy = static_cast<double>(size.height) / imageSize.height;
    scaled.imageSize = size;
    // The first row is in horizontal pixels, the second in vertical ones, so each takes its own
    // factor: from 4000 to 1920 wide, sx is 0.48 and an fx of 3000 becomes 1440.
    scaled.cameraMatrix(0, 0) *= sx;
    scaled.cameraMatrix(0, 1) *= sx;
    scaled.cameraMatrix(0, 2) *= sx;
    scaled.cameraMatrix(1, 1) *= sy;
    scaled.cameraMatrix(1, 2) *= sy;
    return scaled;
}

bool writeLensFile(const std::string& path, const LensModel& model, std::string& error) {
    try {
        cv::FileStorage file(path, cv::FileStorage::WRITE);
        if (!file.isOpened()) {
            error = "cannot write " + path;
            return false;
        }
        file << kImageWidth << model.imageSize.width << kImageHeight << model.imageSize.height;
        file << kCameraMatrix << cv::Mat(model.cameraMatrix) << kDistortion << model.distortion;
        file << kReprojectionError << model.reprojectionError << kBoards << model.boards << kSquareMm
             << model.squareMm;
        file.release();
    } catch (const cv::Exception& failure) {
        error = "cannot write " + path + ": " + failure.err;
        return false;
    }
    return true;
}

std::optional<LensModel> readLensFile(const std::string& path, std::string& error) {
    const auto refuse = [&](const std::string& reason) {
        error = "lens file " + path + ": " + reason;
        return std::nullopt;
    };
    // With an error code these calls do not throw; a path that cannot be examined counts as no
    // regular file.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored))
        return refuse(std::filesystem::exists(path, ignored) ? "not a file" : "no such file");
    LensModel model;
    cv::Mat matrix;
    try {
        cv::FileStorage file(path, cv::FileStorage::READ);
        if (!file.isOpened()) return refuse("cannot be read as YAML");
        // A missing number reads as 0 and a missing matrix as an empty one, so the checks below
        // catch absent entries too.
        model.imageSize = {static_cast<int>(file[kImageWidth]), static_cast<int>(file[kImageHeight])};
        file[kCameraMatrix] >> matrix;
        file[kDistortion] >> model.distortion;
        model.reprojectionError = static_cast<double>(file[kReprojectionError]);
        model.boards = static_cast<int>(file[kBoards]);
        model.squareMm = static_cast<double>(file[kSquareMm]);
    } catch (const cv::Exception&) {
        return refuse("cannot be read as YAML (is it a file scenecast-lens wrote?)");
    }
    if (model.imageSize.width <= 0 || model.imageSize.height <= 0)
        return refuse(std::string("no picture size (") + kImageWidth + ", " + kImageHeight + ")");
    // Must come before the conversion to Matx33d, which asserts this shape outside the try block.
    if (matrix.rows != 3 || matrix.cols != 3) return refuse(std::string("no 3x3 ") + kCameraMatrix);
    matrix.convertTo(matrix, CV_64F);
    model.cameraMatrix = cv::Matx33d(matrix);
    // Written as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(model.cameraMatrix(0, 0) > 0 && model.cameraMatrix(1, 1) > 0))
        return refuse(std::string("a ") + kCameraMatrix + " without positive focal lengths");
    if (model.distortion.empty() || std::min(model.distortion.rows, model.distortion.cols) != 1 ||
        !validCoefficientCount(static_cast<int>(model.distortion.total())))
        return refuse(std::string("no ") + kDistortion + " (4, 5, 8, 12 or 14 values)");
    // A column of coefficients passes the check above too; here it becomes the single row that
    // LensModel promises.
    model.distortion = model.distortion.reshape(1, 1);
    model.distortion.convertTo(model.distortion, CV_64F);
    // An infinite focal length passes the test for a positive one and is stopped here.
    if (!cv::checkRange(model.distortion) || !cv::checkRange(matrix))
        return refuse("values that are not finite numbers");
    return model;
}
