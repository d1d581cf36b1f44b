/*
 * Draws a textured colour test image from a seed: smooth random shading at several scales, then
 * random filled shapes and lines over it, then a slight blur.
 */
#include "surf_frame.h"

#include <opencv2/imgproc.hpp>

namespace surfbench {

cv::Mat syntheticFrame(cv::Size size, unsigned seed) {
    // Every random value comes from this one generator, so adding, removing or moving a draw
    // changes all that is drawn after it.
    cv::RNG rng(seed);
    cv::Mat shading = cv::Mat::zeros(size, CV_32FC3);
    for (int cell : {4, 10, 30, 90, 270}) {
        // At 1280x720, cell 4 gives a grid of 320x180 values and cell 270 one of 4x2; the minimum
        // of 2 keeps small images from getting an empty grid.
        cv::Mat coarse(std::max(2, size.height / cell), std::max(2, size.width / cell), CV_32FC3);
        rng.fill(coarse, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(1));
        cv::Mat fine;
        cv::resize(coarse, fine, size, 0, 0, cv::INTER_CUBIC);
        shading += fine * (cell < 30 ? 0.5 : 1.0);
    }
    cv::normalize(shading, shading, 30, 220, cv::NORM_MINMAX);
    cv::Mat frame;
    shading.convertTo(frame, CV_8UC3);
    // One shape per 3000 pixels: 1280x720 gets 307, with the four kinds taking turns.
    const int shapes = size.area() / 3000;
    for (int k = 0; k < shapes; ++k) {
        const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const int radius = rng.uniform(2, 40);
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        switch (k % 4) {
            case 0:
                cv::circle(frame, centre, radius, colour, cv::FILLED, cv::LINE_AA);
                break;
            case 1:
                cv::rectangle(frame, centre, centre + cv::Point(radius, radius / 2 + 2), colour, cv::FILLED);
                break;
            case 2:
                cv::ellipse(frame, centre, cv::Size(radius, radius / 3 + 1), rng.uniform(0, 180), 0, 360, colour,
                            cv::FILLED, cv::LINE_AA);
                break;
            default:
                cv::line(frame, centre, centre + cv::Point(rng.uniform(-60, 60), rng.uniform(-60, 60)), colour,
                         rng.uniform(1, 4), cv::LINE_AA);
        }
    }
    cv::GaussianBlur(frame, frame, cv::Size(0, 0), 0.8);
    return frame;
}

}  // namespace surfbench
