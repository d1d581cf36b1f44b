#pragma once
// A lens measured from photographs of a flat checkerboard (OpenCV's camera calibration): the board's inner
// corners are found in each photograph and refined to a fraction of a pixel, and the camera matrix and
// distortion that carry the board's known corner grid onto all of them at once are fitted. The fit's RMS
// reprojection error says how well it holds: a few tenths of a pixel for sharp photographs of a flat board.
#include <string>
#include <vector>

#include "stitching/lens/lens_model.h"

// Fewer boards than this cannot tell the distortion from the boards' poses.
constexpr int kMinLensBoards = 3;

struct LensBoard {
    cv::Size innerCorners{9, 6};  // corners where four squares meet, across and down
    double squareMm = 25;
    // Also fit the third radial coefficient. It serves wide-angle lenses, but photographs that leave the
    // picture's corners bare let it trade against k2 and bend the corners wildly, so it stays 0 unless asked.
    bool fitK3 = false;
};

struct LensMeasurement {
    LensModel lens;
    std::vector<std::string> withoutBoard;  // the photographs in which no board was found
    std::string error;                      // empty when the lens was measured
};

// Measures the lens from the photographs, which must all have one size.
LensMeasurement measureLens(const std::vector<std::string>& photos, const LensBoard& board);
