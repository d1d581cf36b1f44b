/*
 * Draws repeatable grey scenes and moves them by known homographies, so that a point in one image
 * can be predicted in another. A single generator seeded by the caller drives noise and shapes
 * alike, so the order of the draws is part of the picture. The matrix from rotationAbout leads
 * from source to destination, which is the direction both warped and mapped expect.
 */
#include "surf_test_images.h"

#include <opencv2/imgproc.hpp>

namespace surftest {

cv::Mat texturedImage(cv::Size size, unsigned seed) {
    cv::RNG rng(seed);
    cv::Mat accumulated = cv::Mat::zeros(size, CV_32F);
    for (int cell : {3, 6, 12, 24, 48}) {
        // For a 320x240 image, cells of 48 give a grid of 5 rows and 6 columns. The minimum of 2
        // keeps the grid usable on tiny images.
        cv::Mat coarse(std::max(2, size.height / cell), std::max(2, size.width / cell), CV_32F);
        rng.fill(coarse, cv::RNG::UNIFORM, 0.0, 1.0);
        cv::Mat fine;
        cv::resize(coarse, fine, size, 0, 0, cv::INTER_CUBIC);
        accumulated += fine;
    }
    // The summed layers, with the overshoot of cubic interpolation, have no fixed range, so they
    // are stretched to 0..255 before the conversion to 8 bits.
    cv::normalize(accumulated, accumulated, 0, 255, cv::NORM_MINMAX);
    cv::Mat image;
    accumulated.convertTo(image, CV_8U);
    const int shapes = size.area() / 2500;
    for (int k = 0; k < shapes; ++k) {
        const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const int radius = rng.uniform(3, 25);
        const cv::Scalar gray(rng.uniform(0, 256));
        if (k % 3 == 0)
            cv::circle(image, centre, radius, gray, cv::FILLED, cv::LINE_AA);
        else if (k % 3 == 1)
            cv::rectangle(image, centre, centre + cv::Point(radius, radius * 2 / 3), gray, cv::FILLED);
        else
            cv::ellipse(image, centre, cv::Size(radius, radius / 2 + 1), rng.uniform(0, 180), 0, 360, gray,
                        cv::FILLED, cv::LINE_AA);
    }
    cv::GaussianBlur(image, image, cv::Size(0, 0), 1.0);
    // Comes after the shapes, which use the full range: 0 becomes 20 and 255 becomes 235.
    image.convertTo(image, CV_8U, 215.0 / 255.0, 20);
    return image;
}

cv::Mat warped(const cv::Mat& image, const cv::Matx33d& homography, cv::Size outputSize) {
    cv::Mat out;
    cv::warpPerspective(image, out, homography, outputSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    return out;
}

cv::Matx33d rotationAbout(cv::Size from, cv::Size to, double degrees, double scale) {
    // Pixel coordinates start at 0, so the centre of 320 columns is 159.5, not 160.
    const cv::Point2f centre((from.width - 1) * 0.5f, (from.height - 1) * 0.5f);
    const cv::Mat affine = cv::getRotationMatrix2D(centre, degrees, scale);
    cv::Matx33d h(affine.at<double>(0, 0), affine.at<double>(0, 1), affine.at<double>(0, 2),
                  affine.at<double>(1, 0), affine.at<double>(1, 1), affine.at<double>(1, 2), 0, 0, 1);
    // Half the size difference carries one centre to the other: from 320 to 400 columns adds 40,
    // and 159.5 becomes 199.5.
    h(0, 2) += (to.width - from.width) * 0.5;
    h(1, 2) += (to.height - from.height) * 0.5;
    return h;
}

cv::Point2f mapped(const cv::Matx33d& homography, cv::Point2f point) {
    const cv::Vec3d p = homography * cv::Vec3d(point.x, point.y, 1.0);
    return {static_cast<float>(p[0] / p[2]), static_cast<float>(p[1] / p[2])};
}

}  // namespace surftest
