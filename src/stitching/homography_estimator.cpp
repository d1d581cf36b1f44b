#include "stitching/homography_estimator.h"

#include <algorithm>
#include <iostream>

namespace {

// Any pair the matcher found a homography for has a confidence above this; it only separates matched pairs
// from unmatched ones when looking for the connected videos.
constexpr float MATCHED_PAIR_CONFIDENCE = 1e-6f;

void toSinglePrecisionRotations(std::vector<cv::detail::CameraParams>& cameras) {
    for (cv::detail::CameraParams& camera : cameras) {
        cv::Mat rotation;
        camera.R.convertTo(rotation, CV_32F, 1, 0);
        camera.R = rotation;
    }
}

double medianFocal(std::vector<cv::detail::CameraParams> cameras) {
    std::sort(cameras.begin(), cameras.end(),
              [](const cv::detail::CameraParams& a, const cv::detail::CameraParams& b) { return a.focal < b.focal; });
    return cameras[cameras.size() / 2].focal;
}

}  // namespace

HomographyEstimator::HomographyEstimator() : estimator(false) {}

int HomographyEstimator::estimate(std::vector<cv::detail::ImageFeatures>& features,
                                  std::vector<cv::detail::MatchesInfo>& pairwise_matches,
                                  std::vector<cv::detail::CameraParams>& camera_parameters) {
    const size_t videos = features.size();
    if (videos == 0 || pairwise_matches.size() != videos * videos) {
        std::cout << "Camera estimation needs the features of at least one frame and their " << videos * videos
                  << " pairwise matches, got " << pairwise_matches.size() << "." << std::endl;
        return STAGE_REFUSED;
    }

    // The library's spanning tree only reaches the videos connected to its centre: it throws when no pair is
    // matched and leaves every rotation at identity when the centre lies in a smaller group. So the cameras
    // are estimated on the biggest connected group, and a video outside it keeps a camera of its own.
    std::vector<cv::detail::ImageFeatures> connectedFeatures = features;
    std::vector<cv::detail::MatchesInfo> connectedMatches = pairwise_matches;
    const std::vector<int> connected =
        cv::detail::leaveBiggestComponent(connectedFeatures, connectedMatches, MATCHED_PAIR_CONFIDENCE);
    if (videos > 1 && connected.size() < 2) {
        std::cout << "Cannot estimate the cameras: no two videos share enough features." << std::endl;
        return STAGE_REFUSED;
    }
    if (connected.size() == videos) {
        estimator(features, pairwise_matches, camera_parameters);
        toSinglePrecisionRotations(camera_parameters);
        return STAGE_OK;
    }

    std::vector<cv::detail::CameraParams> connectedCameras;
    estimator(connectedFeatures, connectedMatches, connectedCameras);
    const double focal = medianFocal(connectedCameras);
    camera_parameters.assign(videos, cv::detail::CameraParams());
    for (size_t i = 0; i < videos; ++i) {
        camera_parameters[i].focal = focal;
        camera_parameters[i].ppx = features[i].img_size.width / 2.0;
        camera_parameters[i].ppy = features[i].img_size.height / 2.0;
    }
    for (size_t k = 0; k < connected.size(); ++k) camera_parameters[connected[k]] = connectedCameras[k];
    for (size_t i = 0; i < videos; ++i)
        if (std::find(connected.begin(), connected.end(), static_cast<int>(i)) == connected.end())
            std::cout << "Video #" << i + 1 << " shares no features with the others; its camera is not aligned."
                      << std::endl;
    toSinglePrecisionRotations(camera_parameters);
    return STAGE_OK;
}
