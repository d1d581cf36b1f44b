/*
 * Renders what each camera of a fan sees of one textured plane and records the exact homography
 * behind each view. The constructor sizes the plane from the outermost viewing angle, paints it,
 * then uses the same matrix to render a view and to record its truth. Entry i of views and of
 * cameraToScene belong to the same camera.
 */
#include "synthetic_rig.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

cv::Mat texturedImage(cv::Size size, unsigned seed) {
    cv::RNG rng(seed);
    cv::Mat coarse(4, 8, CV_8UC3), grain(size, CV_8UC3);
    rng.fill(coarse, cv::RNG::UNIFORM, 40, 215);
    rng.fill(grain, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(grain, grain, cv::Size(0, 0), 1.2);
    cv::Mat image;
    cv::resize(coarse, image, size, 0, 0, cv::INTER_CUBIC);
    // The coarse colours only tint the grain: 128 in both gives about 38 + 128 - 60 = 106.
    cv::addWeighted(image, 0.3, grain, 1.0, -60, image);
    const int shapes = size.area() / 1200;
    for (int k = 0; k < shapes; ++k) {
        const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const int radius = rng.uniform(2, 14);
        if (k % 2 == 0)
            cv::circle(image, centre, radius, colour, cv::FILLED, cv::LINE_AA);
        else
            cv::rectangle(image, cv::Rect(centre, cv::Size(radius * 2, radius + 3)), colour, cv::FILLED);
    }
    cv::GaussianBlur(image, image, cv::Size(0, 0), 0.8);
    return image;
}

SyntheticRig::SyntheticRig(const RigOptions& options) {
    // Centres the fan on the plane's middle: three cameras 0.45 apart look at -0.45, 0 and 0.45
    // radians.
    const double halfFan = options.angleStep * (options.cameras - 1) / 2;
    const double halfView = std::atan(options.view.width / 2.0 / options.focal);
    // The limit of 1.3 radians keeps the tangent finite as the view nears a right angle. With the
    // default options the outermost angle is about 0.94, which makes the plane 837 pixels wide, 8
    // of them spare on each side.
    const double sceneHalfWidth = options.focal * std::tan(std::min(halfFan + halfView, 1.3)) + 8;
    const double sceneHalfHeight =
        options.view.height / 2.0 / std::cos(std::min(halfFan + halfView, 1.3)) + 8;
    const cv::Size sceneSize(static_cast<int>(2 * sceneHalfWidth), static_cast<int>(2 * sceneHalfHeight));
    scene = texturedImage(sceneSize, options.seed);

    const cv::Matx33d K(options.focal, 0, options.view.width / 2.0, 0, options.focal,
                        options.view.height / 2.0, 0, 0, 1);
    const cv::Matx33d sceneK(options.focal, 0, sceneSize.width / 2.0, 0, options.focal,
                             sceneSize.height / 2.0, 0, 0, 1);
    for (int i = 0; i < options.cameras; ++i) {
        const double angle = i * options.angleStep - halfFan;
        const cv::Matx33d turn(std::cos(angle), 0, std::sin(angle), 0, 1, 0, -std::sin(angle), 0,
                               std::cos(angle));
        // Read from the right: view pixel to ray, ray turned by the camera's angle, ray to scene
        // pixel.
        cameraToScene.push_back(sceneK * turn * K.inv());
        cv::Mat view;
        // The matrix already leads from view to scene, so the inverse-map flag makes OpenCV use it
        // as it is instead of inverting it.
        cv::warpPerspective(scene, view, cv::Mat(cameraToScene.back()), options.view,
                            cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
        // A list that is not empty must hold a factor for every camera. Type -1 keeps 8 bits, so
        // bright values saturate at 255.
        if (!options.gains.empty()) view.convertTo(view, -1, options.gains[i]);
        views.push_back(view);
    }
}
