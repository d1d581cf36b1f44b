#pragma once

#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <vector>

#include "stitching/stage_result.h"

// Initial cameras (focal length, principal point, rotation) from the pairwise homographies.
class HomographyEstimator {
  public:
    HomographyEstimator();

    // camera_parameters receives one camera per feature entry, every R a 3x3 CV_32F matrix; no video is
    // dropped. Returns STAGE_OK, or STAGE_REFUSED (cameras left empty) for an empty feature list or a match
    // table that does not belong to it.
    int estimate(std::vector<cv::detail::ImageFeatures>& features,
                 std::vector<cv::detail::MatchesInfo>& pairwise_matches,
                 std::vector<cv::detail::CameraParams>& camera_parameters);

  private:
    cv::detail::HomographyBasedEstimator estimator;
};
