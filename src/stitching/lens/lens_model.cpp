#include "stitching/lens/lens_model.h"

#include <cmath>
#include <filesystem>

namespace {

const char* const IMAGE_WIDTH = "imageWidth";
const char* const IMAGE_HEIGHT = "imageHeight";
const char* const CAMERA_MATRIX = "cameraMatrix";
const char* const DISTORTION = "distortionCoefficients";
const char* const REPROJECTION_ERROR = "reprojectionError";
const char* const BOARDS = "boards";
const char* const SQUARE_MM = "squareMm";
constexpr double ASPECT_TOLERANCE_PIXELS = 1.5;

bool validCoefficientCount(int count) {
    return count == 4 || count == 5 || count == 8 || count == 12 || count == 14;
}

}  // namespace

std::optional<LensModel> LensModel::forPictureSize(cv::Size size) const {
    // Equal aspects, to within the rounding of a scaled side.
    const double widthFromHeight = static_cast<double>(imageSize.width) * size.height / imageSize.height;
    if (std::fabs(widthFromHeight - size.width) > ASPECT_TOLERANCE_PIXELS) return std::nullopt;
    LensModel scaled = *this;
    const double sx = static_cast<double>(size.width) / imageSize.width;
    const double sy = static_cast<double>(size.height) / imageSize.height;
    scaled.imageSize = size;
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
        file << IMAGE_WIDTH << model.imageSize.width << IMAGE_HEIGHT << model.imageSize.height;
        file << CAMERA_MATRIX << cv::Mat(model.cameraMatrix) << DISTORTION << model.distortion;
        file << REPROJECTION_ERROR << model.reprojectionError << BOARDS << model.boards << SQUARE_MM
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
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored))
        return refuse(std::filesystem::exists(path, ignored) ? "not a file" : "no such file");
    LensModel model;
    cv::Mat matrix;
    try {
        cv::FileStorage file(path, cv::FileStorage::READ);
        if (!file.isOpened()) return refuse("cannot be read as YAML");
        model.imageSize = {static_cast<int>(file[IMAGE_WIDTH]), static_cast<int>(file[IMAGE_HEIGHT])};
        file[CAMERA_MATRIX] >> matrix;
        file[DISTORTION] >> model.distortion;
        model.reprojectionError = static_cast<double>(file[REPROJECTION_ERROR]);
        model.boards = static_cast<int>(file[BOARDS]);
        model.squareMm = static_cast<double>(file[SQUARE_MM]);
    } catch (const cv::Exception&) {
        return refuse("cannot be read as YAML (is it a file scenecast-lens wrote?)");
    }
    if (model.imageSize.width <= 0 || model.imageSize.height <= 0)
        return refuse(std::string("no picture size (") + IMAGE_WIDTH + ", " + IMAGE_HEIGHT + ")");
    if (matrix.rows != 3 || matrix.cols != 3) return refuse(std::string("no 3x3 ") + CAMERA_MATRIX);
    matrix.convertTo(matrix, CV_64F);
    model.cameraMatrix = cv::Matx33d(matrix);
    if (!(model.cameraMatrix(0, 0) > 0 && model.cameraMatrix(1, 1) > 0))
        return refuse(std::string("a ") + CAMERA_MATRIX + " without positive focal lengths");
    if (model.distortion.empty() || std::min(model.distortion.rows, model.distortion.cols) != 1 ||
        !validCoefficientCount(static_cast<int>(model.distortion.total())))
        return refuse(std::string("no ") + DISTORTION + " (4, 5, 8, 12 or 14 values)");
    model.distortion = model.distortion.reshape(1, 1);
    model.distortion.convertTo(model.distortion, CV_64F);
    if (!cv::checkRange(model.distortion) || !cv::checkRange(matrix))
        return refuse("values that are not finite numbers");
    return model;
}
