/*
 * Turns photographs of a checkerboard into a camera matrix and distortion coefficients. Each
 * photograph is read as grey, held to the size of the first and searched for the board; the
 * refined corners are collected, and one fit then runs over all of them. A photograph without the
 * board is only noted and passed over. An unreadable one, one of another size, or too few boards
 * ends the measurement with error set and the lens at its defaults.
 */
#include "stitching/lens/lens_calibration.h"

#include <algorithm>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The corner refinement stops here. Its search window (half a side) reaches at most 11 pixels and at most
// 40 % of the way to the next corner: a window that covers a neighbouring corner pulls the corner off.
const cv::TermCriteria kRefineStop(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 30, 0.01);
constexpr int kMaxRefineReach = 11;
constexpr double kRefineShareOfSquare = 0.4;

cv::Size refineWindow(const std::vector<cv::Point2f>& corners, cv::Size innerCorners) {
    // The start value caps the window: 11 / 0.4 = 27.5 pixels, so corners farther apart than that
    // still give a reach of 11.
    double nearest = kMaxRefineReach / kRefineShareOfSquare;
    for (int row = 0; row < innerCorners.height; ++row)
        for (int column = 0; column + 1 < innerCorners.width; ++column) {
            // Corners lie row by row, so at + 1 is the neighbour to the right; the last column is
            // left out because its successor opens the next row.
            const int at = row * innerCorners.width + column;
            nearest = std::min(nearest, cv::norm(corners[at + 1] - corners[at]));
        }
    // Corners 20 pixels apart give a reach of 8; 3 pixels apart would give 1, which is raised to
    // 2.
    const int reach = std::max(2, static_cast<int>(nearest * kRefineShareOfSquare));
    return {reach, reach};
}

std::string sizeText(cv::Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// The board's inner corners in millimetres on its plane, in the order findChessboardCorners gives them.
std::vector<cv::Point3f> boardCorners(const LensBoard& board) {
    std::vector<cv::Point3f> corners;
    for (int row = 0; row < board.innerCorners.height; ++row)
        for (int column = 0; column < board.innerCorners.width; ++column)
            corners.emplace_back(static_cast<float>(column * board.squareMm),
                                 static_cast<float>(row * board.squareMm), 0.0f);
    return corners;
}

}  // namespace

LensMeasurement measureLens(const std::vector<std::string>& photos, const LensBoard& board) {
    LensMeasurement measurement;
    std::vector<std::vector<cv::Point2f>> found;
    cv::Size size;
    for (const std::string& photo : photos) {
        const cv::Mat grey = cv::imread(photo, cv::IMREAD_GRAYSCALE);
        if (grey.empty()) {
            measurement.error = photo + " cannot be read as a picture";
            return measurement;
        }
        // The first photograph sets the size for the rest, even when no board is found in it.
        if (size.empty()) size = grey.size();
        if (grey.size() != size) {
            measurement.error = photo + " is " + sizeText(grey.size()) + ", the photographs before it " +
                                sizeText(size) + ": a lens is measured on photographs of one size";
            return measurement;
        }
        std::vector<cv::Point2f> corners;
        if (!cv::findChessboardCorners(grey, board.innerCorners, corners,
                                       cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE)) {
            measurement.withoutBoard.push_back(photo);
            continue;
        }
        cv::cornerSubPix(grey, corners, refineWindow(corners, board.innerCorners), cv::Size(-1, -1),
                         kRefineStop);
        found.push_back(corners);
    }
    // Counts boards, not photographs, and so also keeps an empty list from reaching the fit.
    if (static_cast<int>(found.size()) < kMinLensBoards) {
        measurement.error = std::to_string(found.size()) + " of " + std::to_string(photos.size()) +
                            " photographs show a board of " + sizeText(board.innerCorners) +
                            " inner corners; at least " + std::to_string(kMinLensBoards) +
                            " are needed (is --board the count of inner corners, across x down?)";
        return measurement;
    }
    // The fit pairs corners by index and wants one grid per photograph; the board is the same each
    // time, so the grid is simply repeated.
    const std::vector<std::vector<cv::Point3f>> grid(found.size(), boardCorners(board));
    cv::Mat matrix, distortion;
    std::vector<cv::Mat> rotations, translations;
    LensModel& lens = measurement.lens;
    // The fit also yields the board's pose in each photograph, which is dropped here. With k3
    // fixed it keeps its start value of 0.
    lens.reprojectionError = cv::calibrateCamera(grid, found, size, matrix, distortion, rotations,
                                                 translations, board.fitK3 ? 0 : cv::CALIB_FIX_K3);
    lens.imageSize = size;
    lens.cameraMatrix = cv::Matx33d(matrix);
    lens.distortion = distortion.reshape(1, 1);
    lens.boards = static_cast<int>(found.size());
    lens.squareMm = board.squareMm;
    return measurement;
}
