#include "stitching/homography_estimator.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "stitching/camera_links.h"

namespace {

// The features and the links of one group alone, re-indexed from 0; pairs that do not link are left out,
// so that the estimator's spanning tree and focal estimate see only the links.
void keepOnly(const std::vector<int>& kept, const std::vector<cv::detail::ImageFeatures>& features,
              const std::vector<cv::detail::MatchesInfo>& pairwise_matches,
              const std::vector<std::vector<bool>>& linked,
              std::vector<cv::detail::ImageFeatures>& keptFeatures,
              std::vector<cv::detail::MatchesInfo>& keptMatches) {
    const size_t videos = features.size(), m = kept.size();
    keptFeatures.resize(m);
    keptMatches.assign(m * m, cv::detail::MatchesInfo());
    for (size_t a = 0; a < m; ++a) {
        keptFeatures[a] = features[kept[a]];
        keptFeatures[a].img_idx = static_cast<int>(a);
        for (size_t b = 0; b < m; ++b) {
            if (!linked[kept[a]][kept[b]]) continue;
            cv::detail::MatchesInfo& pair = keptMatches[a * m + b];
            pair = pairwise_matches[kept[a] * videos + kept[b]];
            pair.src_img_idx = static_cast<int>(a);
            pair.dst_img_idx = static_cast<int>(b);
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

}  // namespace

HomographyEstimator::HomographyEstimator(double link_confidence)
    : estimator(false), link_confidence(link_confidence) {}

int HomographyEstimator::estimate(std::vector<cv::detail::ImageFeatures>& features,
                                  std::vector<cv::detail::MatchesInfo>& pairwise_matches,
                                  std::vector<cv::detail::CameraParams>& camera_parameters) {
    const size_t videos = features.size();
    if (videos == 0 || pairwise_matches.size() != videos * videos) {
        std::cout << "Camera estimation needs the features of at least one frame and their "
                  << videos * videos << " pairwise matches, got " << pairwise_matches.size() << "."
                  << std::endl;
        return kStageRefused;
    }
    const CameraLinks links = cameraLinks(pairwise_matches, videos, link_confidence);

    // The library's spanning tree only reaches the videos linked to its centre: it throws when no pair
    // links and leaves every rotation at identity when the centre lies in a smaller group. So each group is
    // estimated alone, and the groups are set side by side in input order (refinement sets them again once
    // it has refined the linked cameras, which changes their focal length and step).
    if (videos > 1 && links.groups[links.biggest].size() < 2) {
        std::cout << "Cannot estimate the cameras: no two videos share enough features." << std::endl;
        return kStageRefused;
    }

    camera_parameters.assign(videos, cv::detail::CameraParams());
    for (const std::vector<int>& group : links.groups) {
        if (group.size() < 2) continue;
        std::vector<cv::detail::ImageFeatures> groupFeatures;
        std::vector<cv::detail::MatchesInfo> groupMatches;
        keepOnly(group, features, pairwise_matches, links.linked, groupFeatures, groupMatches);
        std::vector<cv::detail::CameraParams> groupCameras;
        estimator(groupFeatures, groupMatches, groupCameras);
        for (size_t k = 0; k < group.size(); ++k) camera_parameters[group[k]] = groupCameras[k];
    }
    placeUnlinkedGroups(links, features, camera_parameters, false);
    toSinglePrecisionRotations(camera_parameters);
    return kStageOk;
}
