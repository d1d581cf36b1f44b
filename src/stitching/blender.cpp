/*
 * Refuses every blend: the blend call empties both output matrices, so no earlier panorama
 * survives in them, and returns STAGE_REFUSED. The constructor ignores its arguments and sets both
 * scales to 1; the two helper functions return zero.
 */
#include "stitching/blender.h"

Blender::Blender(double&, float&, cv::Ptr<cv::WarperCreator>&, int, std::vector<cv::detail::CameraParams>&,
                 std::vector<cv::Size>&, std::vector<cv::Point>&, std::vector<cv::Size>&)
    : compose_work_aspect(1.0), compose_scale(1.0) {}

int Blender::blend(std::vector<cv::Mat>&, std::vector<cv::detail::CameraParams>&, std::vector<cv::Point>&,
                   std::vector<cv::Size>&, cv::Ptr<cv::detail::ExposureCompensator>&, std::vector<cv::Mat>&, int, bool,
                   float, cv::Mat& result, cv::Mat& result_mask) {
    result.release();
    result_mask.release();
    return STAGE_REFUSED;
}

float blendWidth(const cv::Rect&, float) { return 0.f; }
int multiBandCount(float) { return 0; }
