#include "pan_size.h"

#include <algorithm>
#include <cmath>

#include "cli/frame_size.h"

namespace {
// How far the window may be smaller than the output when upscaling is allowed (the panning stage's limit).
const double kUpscaleLimit = 1.5;

int evenBelow(double value) { return static_cast<int>(std::floor(value / 2)) * 2; }

// The widest window of the output's aspect that the panorama holds, as the panning stage works it out.
int widestWindow(cv::Size output, cv::Size panorama) {
    return std::min(panorama.width,
                    static_cast<int>(static_cast<double>(panorama.height) * output.width / output.height));
}
}  // namespace

cv::Size largestEvenSizeWithin(cv::Size aspect, cv::Size bounds) {
    const double ratio = static_cast<double>(aspect.width) / aspect.height;
    for (int width = evenBelow(std::min<double>(bounds.width, bounds.height * ratio));
         width >= cli::kSmallestFrameSide; width -= 2) {
        const int height = static_cast<int>(std::lround(width / ratio / 2)) * 2;
        if (height <= bounds.height && height >= cli::kSmallestFrameSide) return cv::Size(width, height);
    }
    return cv::Size(cli::kSmallestFrameSide, cli::kSmallestFrameSide);
}

PanSize choosePanSize(cv::Size asked, cv::Size panorama, bool upscale) {
    const std::string smaller =
        "the panorama is " + cli::frameSizeText(panorama) + ", smaller than " + cli::frameSizeText(asked);
    const int widest = widestWindow(asked, panorama);
    if (widest >= asked.width) return {asked, upscale, ""};
    const bool canScaleUp = widest >= static_cast<int>(std::ceil(asked.width / kUpscaleLimit));
    if (upscale && canScaleUp) return {asked, true, smaller + ": its view is scaled up to fill it"};
    const cv::Size fitted = largestEvenSizeWithin(asked, panorama);
    return {fitted, upscale,
            smaller + ": panning at " + cli::frameSizeText(fitted) +
                (canScaleUp ? " (--upscale would scale it up to " + cli::frameSizeText(asked) + ")" : "")};
}
