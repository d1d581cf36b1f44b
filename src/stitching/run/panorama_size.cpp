#include "stitching/run/panorama_size.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// Pixels the rounding of the cameras' bounds can add to a side of the composed panorama: a camera's warped
// frame is bounded by whole pixels outside its projection, one at each end, and the panorama by the
// outermost of them.
constexpr int kRoundingPixels = 4;

double fitting(int side, int most) {
    if (side <= most) return 1;
    return static_cast<double>(std::max(most - kRoundingPixels, 1)) / side;
}

}  // namespace

PanoramaScale panoramaScale(cv::Size fullResolution, int maxWidth) {
    PanoramaScale result;
    const int widest = std::min(maxWidth, kEncoderMostSide);
    result.scale =
        std::min(fitting(fullResolution.width, widest), fitting(fullResolution.height, kEncoderMostSide));
    result.composed = cv::Size(static_cast<int>(std::lround(fullResolution.width * result.scale)),
                               static_cast<int>(std::lround(fullResolution.height * result.scale)));
    return result;
}

std::string describeScale(const PanoramaScale& scale, cv::Size fullResolution, int maxWidth) {
    std::ostringstream line;
    line.precision(3);
    line << "The panorama would be " << fullResolution.width << "x" << fullResolution.height
         << " pixels at the cameras' resolution; it is composed at " << scale.scale << " of it, about "
         << scale.composed.width << "x" << scale.composed.height << ", ";
    if (maxWidth < kEncoderMostSide && fullResolution.width > maxWidth)
        line << "as PanoramaMaxWidth = " << maxWidth << " asks.";
    else
        line << "the most the MPEG-4 encoder takes (" << kEncoderMostSide
             << " pixels a side); PanoramaMaxWidth in stitching.ini sets a smaller width.";
    return line.str();
}
