#pragma once

#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/warpers.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <string>
#include <vector>

#include "stitching/stage_result.h"

// Chooses the panorama projection and warps the seam-scale images and their masks onto it.
class WarpImages {
  public:
    // Chooses the factory for warp_type (one of kWarpTypes); an unknown name leaves it empty, and warp_images
    // refuses. warped_image_scale is at work scale.
    WarpImages(int no_of_videos, std::string warp_type, float warped_image_scale, double seam_work_aspect);
    // The same, handing the factory (or an empty handle) to warper_creator as well.
    WarpImages(int no_of_videos, std::string warp_type, cv::Ptr<cv::WarperCreator>& warper_creator,
               float warped_image_scale, double seam_work_aspect);

    // The projection's factory, which composition uses to make its own warpers.
    const cv::Ptr<cv::WarperCreator>& warperCreator() const { return warper_creator; }

    // Fills, per video, the seam-scale corner, the warped mask (0/255), the warped image, its size and its
    // CV_32F copy. Returns kStageOk, or kStageRefused (nothing written) for an unknown projection or
    // vectors shorter than no_of_videos. Library errors (an empty image) propagate as cv::Exception.
    int warp_images(std::vector<cv::Point>& corners, std::vector<cv::Mat>& masks_warped,
                    std::vector<cv::Mat>& images_warped, std::vector<cv::Size>& sizes,
                    std::vector<cv::Mat>& images, std::vector<cv::detail::CameraParams>& cameraParameters,
                    std::vector<cv::Mat>& images_warped_temp);

  private:
    std::string warp_type;
    cv::Ptr<cv::WarperCreator> warper_creator;
    std::vector<cv::Mat> masks;
    cv::Ptr<cv::detail::RotationWarper> warper;
    float warper_scale = 0;
    int no_of_videos;
    float swa;
};

// The projection names a warp type may take, the default first.
inline constexpr const char* kWarpTypes[] = {"paniniA2B1",
                                             "plane",
                                             "cylindrical",
                                             "spherical",
                                             "fisheye",
                                             "stereographic",
                                             "compressedPlaneA2B1",
                                             "compressedPlaneA1.5B1",
                                             "compressedPlanePortraitA2B1",
                                             "compressedPlanePortraitA1.5B1",
                                             "paniniA1.5B1",
                                             "paniniPortraitA2B1",
                                             "paniniPortraitA1.5B1",
                                             "mercator",
                                             "transverseMercator"};

// The warper factory for one of kWarpTypes; empty for any other name.
cv::Ptr<cv::WarperCreator> createWarperCreator(const std::string& warp_type);
