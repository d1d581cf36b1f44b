#pragma once

#include <opencv2/core.hpp>
#include <vector>

// A fan of cameras turning about their common centre, all looking at one textured plane, so that every view
// relates to the plane by a known homography. Gives the stitching stages input with an exact ground truth.
struct RigOptions {
    int cameras = 3;
    cv::Size view{320, 240};
    double focal = 300;           // in view pixels
    double angleStep = 0.45;      // radians between neighbouring cameras
    std::vector<double> gains{};  // brightness factor per camera (empty: all 1)
    unsigned seed = 7;
};

// Camera frames with the truth they were made from.
struct GroundTruth {
    cv::Mat scene;                           // what the cameras look at, CV_8UC3
    std::vector<cv::Mat> views;              // one CV_8UC3 frame per camera
    std::vector<cv::Matx33d> cameraToScene;  // homography view pixels -> scene pixels
};

struct SyntheticRig : GroundTruth {
    explicit SyntheticRig(const RigOptions& options);
};

// A frame full of corners and edges at several scales, so every feature finder has work.
cv::Mat texturedImage(cv::Size size, unsigned seed);
