#include "stitching/bundle_adjustment.h"

BundleAdjustment::BundleAdjustment(std::string, float, std::string, bool do_wave, cv::detail::WaveCorrectKind kind)
    : refine_mask(cv::Mat_<unsigned char>::zeros(3, 3)), do_wave_correct(do_wave), wave_correct(kind) {}

int BundleAdjustment::bundle_adjustment(std::vector<cv::detail::ImageFeatures>&, std::vector<cv::detail::MatchesInfo>&,
                                        std::vector<cv::detail::CameraParams>&, float&) {
    return STAGE_REFUSED;
}

float medianFocalLength(const std::vector<cv::detail::CameraParams>&) { return 0.f; }
