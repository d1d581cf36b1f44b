#include "stitching/homography_estimator.h"

HomographyEstimator::HomographyEstimator() : estimator(false) {}

int HomographyEstimator::estimate(std::vector<cv::detail::ImageFeatures>&, std::vector<cv::detail::MatchesInfo>&,
                                  std::vector<cv::detail::CameraParams>&) {
    return STAGE_REFUSED;
}
