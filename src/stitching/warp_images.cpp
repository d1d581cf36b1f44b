#include "stitching/warp_images.h"

WarpImages::WarpImages(int n, std::string type, cv::Ptr<cv::WarperCreator>&, float, double)
    : warp_type(type), no_of_videos(n), swa(1.f) {}

int WarpImages::warp_images(std::vector<cv::Point>&, std::vector<cv::Mat>&, std::vector<cv::Mat>&, std::vector<cv::Size>&,
                            std::vector<cv::Mat>&, std::vector<cv::detail::CameraParams>&, std::vector<cv::Mat>&) {
    return STAGE_REFUSED;
}

cv::Ptr<cv::WarperCreator> createWarperCreator(const std::string&) { return {}; }
