#include "stitching/find_features.h"

FindFeatures::FindFeatures(std::string type, double w, double s)
    : features_type(type), is_work_scale_set(false), work_megapix(w), is_seam_scale_set(false), seam_scale(1.0),
      seam_megapix(s) {}

int FindFeatures::find_features(std::vector<cv::Mat>&, std::vector<cv::detail::ImageFeatures>&, std::vector<cv::Mat>&,
                                std::vector<cv::Size>&, double&, double&) {
    return STAGE_REFUSED;
}
