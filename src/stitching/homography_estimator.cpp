#include "stitching/homography_estimator.h"

#include <algorithm>
#include <iostream>

namespace {

// The videos that pairwise homographies link into one group, the way the estimator's spanning tree walks
// them (a pair the matcher judged too similar keeps its homography but has confidence 0, so confidence cannot
// tell linked from unlinked pairs). The biggest group; of equal ones, the one with the lowest index.
std::vector<int> biggestLinkedGroup(size_t videos,
                                    const std::vector<cv::detail::MatchesInfo>& pairwise_matches) {
    std::vector<int> group(videos);
    for (size_t i = 0; i < videos; ++i) group[i] = static_cast<int>(i);
    const auto root = [&group](int i) {
        while (group[i] != i) i = group[i] = group[group[i]];
        return i;
    };
    for (size_t i = 0; i < videos; ++i)
        for (size_t j = i + 1; j < videos; ++j)
            if (!pairwise_matches[i * videos + j].H.empty())
                group[root(static_cast<int>(j))] = root(static_cast<int>(i));
    std::vector<int> members(videos, 0);
    for (size_t i = 0; i < videos; ++i) ++members[root(static_cast<int>(i))];
    const int biggest = static_cast<int>(std::max_element(members.begin(), members.end()) - members.begin());
    std::vector<int> kept;
    for (size_t i = 0; i < videos; ++i)
        if (root(static_cast<int>(i)) == biggest) kept.push_back(static_cast<int>(i));
    return kept;
}

// The features and the match table of the kept videos alone, re-indexed from 0.
void keepOnly(const std::vector<int>& kept, const std::vector<cv::detail::ImageFeatures>& features,
              const std::vector<cv::detail::MatchesInfo>& pairwise_matches,
              std::vector<cv::detail::ImageFeatures>& keptFeatures,
              std::vector<cv::detail::MatchesInfo>& keptMatches) {
    const size_t videos = features.size(), m = kept.size();
    keptFeatures.resize(m);
    keptMatches.resize(m * m);
    for (size_t a = 0; a < m; ++a) {
        keptFeatures[a] = features[kept[a]];
        keptFeatures[a].img_idx = static_cast<int>(a);
        for (size_t b = 0; b < m; ++b) {
            cv::detail::MatchesInfo& pair = keptMatches[a * m + b];
            pair = pairwise_matches[kept[a] * videos + kept[b]];
            if (pair.src_img_idx >= 0) {
                pair.src_img_idx = static_cast<int>(a);
                pair.dst_img_idx = static_cast<int>(b);
            }
        }
    }
}

void toSinglePrecisionRotations(std::vector<cv::detail::CameraParams>& cameras) {
    for (cv::detail::CameraParams& camera : cameras) {
        cv::Mat rotation;
        camera.R.convertTo(rotation, CV_32F, 1, 0);
        camera.R = rotation;
    }
}

double medianFocal(std::vector<cv::detail::CameraParams> cameras) {
    std::sort(cameras.begin(), cameras.end(),
              [](const cv::detail::CameraParams& a, const cv::detail::CameraParams& b) {
                  return a.focal < b.focal;
              });
    return cameras[cameras.size() / 2].focal;
}

}  // namespace

HomographyEstimator::HomographyEstimator() : estimator(false) {}

int HomographyEstimator::estimate(std::vector<cv::detail::ImageFeatures>& features,
                                  std::vector<cv::detail::MatchesInfo>& pairwise_matches,
                                  std::vector<cv::detail::CameraParams>& camera_parameters) {
    const size_t videos = features.size();
    if (videos == 0 || pairwise_matches.size() != videos * videos) {
        std::cout << "Camera estimation needs the features of at least one frame and their "
                  << videos * videos << " pairwise matches, got " << pairwise_matches.size() << "."
                  << std::endl;
        return STAGE_REFUSED;
    }

    // The library's spanning tree only reaches the videos linked to its centre: it throws when no pair is
    // matched and leaves every rotation at identity when the centre lies in a smaller group. So the cameras
    // are estimated on the biggest linked group, and a video outside it keeps a camera of its own.
    const std::vector<int> connected = biggestLinkedGroup(videos, pairwise_matches);
    if (videos > 1 && connected.size() < 2) {
        std::cout << "Cannot estimate the cameras: no two videos share enough features." << std::endl;
        return STAGE_REFUSED;
    }
    if (connected.size() == videos) {
        estimator(features, pairwise_matches, camera_parameters);
        toSinglePrecisionRotations(camera_parameters);
        return STAGE_OK;
    }

    std::vector<cv::detail::ImageFeatures> connectedFeatures;
    std::vector<cv::detail::MatchesInfo> connectedMatches;
    keepOnly(connected, features, pairwise_matches, connectedFeatures, connectedMatches);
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
            std::cout << "Video #" << i + 1
                      << " shares no features with the others; its camera is not aligned." << std::endl;
    toSinglePrecisionRotations(camera_parameters);
    return STAGE_OK;
}
