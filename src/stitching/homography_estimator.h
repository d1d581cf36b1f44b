#pragma once

#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <string>
#include <vector>

#include "stitching/stage_result.h"

// Initial cameras (focal length, principal point, rotation) from the pairwise homographies.
class HomographyEstimator {
  public:
    // A pair links its two videos when its confidence reaches link_confidence (camera_links.h; 0: any
    // homography the matcher kept).
    explicit HomographyEstimator(double link_confidence = 0);

    // camera_parameters receives one camera per feature entry, every R a 3x3 CV_32F matrix; no video is
    // dropped: videos that nothing links to the biggest linked group are placed beside their neighbours in
    // input order. Returns kStageOk, or kStageRefused (cameras left empty) for an
    // empty feature list or a match table that does not belong to it.
    int estimate(std::vector<cv::detail::ImageFeatures>& features,
                 std::vector<cv::detail::MatchesInfo>& pairwise_matches,
                 std::vector<cv::detail::CameraParams>& camera_parameters);

  private:
    cv::detail::HomographyBasedEstimator estimator;
    double link_confidence;
};
