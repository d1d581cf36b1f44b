#include "stitching/seam_compensator.h"

SeamCompensator::SeamCompensator(std::string, cv::Ptr<cv::detail::ExposureCompensator>&, int) {}

int SeamCompensator::seam_compensate(std::vector<cv::Point>&, std::vector<cv::Mat>&, std::vector<cv::Mat>&,
                                     cv::Ptr<cv::detail::ExposureCompensator>&, std::vector<cv::Mat>&) {
    return STAGE_REFUSED;
}
