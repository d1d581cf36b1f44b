#include "stitching/warp_images.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "stitching/warper_bands.h"

namespace {

// Intrinsics at work scale brought to seam scale; skew and the last row do not scale.
cv::Mat_<float> seamScaleIntrinsics(const cv::detail::CameraParams& camera, float swa) {
    cv::Mat_<float> K;
    camera.K().convertTo(K, CV_32F, 1, 0);
    K(0, 0) *= swa;
    K(0, 2) *= swa;
    K(1, 1) *= swa;
    K(1, 2) *= swa;
    return K;
}

// A camera estimated from matches that do not belong together can face almost along the projection's
// edge, where its warped image grows without bound (petabytes have been asked for). Cameras of one rig
// differ in focal length and field of view, but none grows anywhere near this factor when warped; the
// layout check judges the milder cases.
constexpr double kMaxWarpedAreaGrowth = 1000.0;

bool warpedSizeIsPlausible(cv::Size source, cv::Rect warped, size_t camera) {
    const double growth = static_cast<double>(warped.width) * warped.height / std::max(1, source.area());
    if (warped.width > 0 && warped.height > 0 && growth <= kMaxWarpedAreaGrowth) return true;
    std::cerr << "Camera " << camera + 1 << " would warp to " << warped.width << "x" << warped.height
              << " from " << source.width << "x" << source.height
              << ": its estimated orientation cannot belong to a side-by-side rig." << std::endl;
    return false;
}

}  // namespace

cv::Ptr<cv::WarperCreator> createWarperCreator(const std::string& warp_type) {
    if (warp_type == "plane") return cv::makePtr<cv::PlaneWarper>();
    if (warp_type == "cylindrical") return cv::makePtr<cv::CylindricalWarper>();
    if (warp_type == "spherical") return cv::makePtr<cv::SphericalWarper>();
    if (warp_type == "fisheye") return cv::makePtr<cv::FisheyeWarper>();
    if (warp_type == "stereographic") return cv::makePtr<cv::StereographicWarper>();
    if (warp_type == "compressedPlaneA2B1") return cv::makePtr<cv::CompressedRectilinearWarper>(2.0f, 1.0f);
    if (warp_type == "compressedPlaneA1.5B1") return cv::makePtr<cv::CompressedRectilinearWarper>(1.5f, 1.0f);
    if (warp_type == "compressedPlanePortraitA2B1")
        return cv::makePtr<cv::CompressedRectilinearPortraitWarper>(2.0f, 1.0f);
    if (warp_type == "compressedPlanePortraitA1.5B1")
        return cv::makePtr<cv::CompressedRectilinearPortraitWarper>(1.5f, 1.0f);
    if (warp_type == "paniniA2B1") return cv::makePtr<cv::PaniniWarper>(2.0f, 1.0f);
    if (warp_type == "paniniA1.5B1") return cv::makePtr<cv::PaniniWarper>(1.5f, 1.0f);
    if (warp_type == "paniniPortraitA2B1") return cv::makePtr<cv::PaniniPortraitWarper>(2.0f, 1.0f);
    if (warp_type == "paniniPortraitA1.5B1") return cv::makePtr<cv::PaniniPortraitWarper>(1.5f, 1.0f);
    if (warp_type == "mercator") return cv::makePtr<cv::MercatorWarper>();
    if (warp_type == "transverseMercator") return cv::makePtr<cv::TransverseMercatorWarper>();
    return {};
}

WarpImages::WarpImages(int n, std::string type, float warped_image_scale, double seam_work_aspect)
    : warp_type(type),
      warper_creator(createWarperCreator(warp_type)),
      no_of_videos(n),
      swa(static_cast<float>(seam_work_aspect)) {
    warper_scale = static_cast<float>(warped_image_scale * seam_work_aspect);
    if (warper_creator) warper = warper_creator->create(warper_scale);
}

WarpImages::WarpImages(int n, std::string type, cv::Ptr<cv::WarperCreator>& warper_creator,
                       float warped_image_scale, double seam_work_aspect)
    : WarpImages(n, std::move(type), warped_image_scale, seam_work_aspect) {
    warper_creator = this->warper_creator;
}

int WarpImages::warp_images(std::vector<cv::Point>& corners, std::vector<cv::Mat>& masks_warped,
                            std::vector<cv::Mat>& images_warped, std::vector<cv::Size>& sizes,
                            std::vector<cv::Mat>& images,
                            std::vector<cv::detail::CameraParams>& cameraParameters,
                            std::vector<cv::Mat>& images_warped_temp) {
    if (!warper) {
        std::cout << "Unknown warp type \"" << warp_type << "\"." << std::endl;
        return kStageRefused;
    }
    const size_t videos = static_cast<size_t>(std::max(no_of_videos, 0));
    if (corners.size() < videos || masks_warped.size() < videos || images_warped.size() < videos ||
        sizes.size() < videos || images.size() < videos || cameraParameters.size() < videos ||
        images_warped_temp.size() < videos) {
        std::cout << "Warping needs " << videos << " entries in every list of images and cameras."
                  << std::endl;
        return kStageRefused;
    }

    for (size_t i = 0; i < videos; ++i)
        masks.push_back(cv::Mat(images[i].size(), CV_8U, cv::Scalar::all(255)));

    // The cameras are independent; a warper keeps the camera of its last call, so each gets its own. Every
    // camera is bounded before any is warped, so an implausible one is reported, in camera order, before
    // its warped image is asked for.
    std::vector<cv::Mat> intrinsics(videos);
    std::vector<cv::Rect> bounds(videos);
    auto eachCamera = [&](const std::function<void(size_t)>& work) {
        cv::parallel_for_(cv::Range(0, static_cast<int>(videos)), [&](const cv::Range& range) {
            for (int i = range.start; i < range.end; ++i) work(static_cast<size_t>(i));
        });
    };
    eachCamera([&](size_t i) {
        intrinsics[i] = seamScaleIntrinsics(cameraParameters[i], swa);
        bounds[i] = warpRoiInBands(*warper_creator->create(warper_scale), images[i].size(), intrinsics[i],
                                   cameraParameters[i].R);
    });
    for (size_t i = 0; i < videos; ++i)
        if (!warpedSizeIsPlausible(images[i].size(), bounds[i], i)) return kStageRefused;
    eachCamera([&](size_t i) {
        const cv::Ptr<cv::detail::RotationWarper> own = warper_creator->create(warper_scale);
        const cv::Mat& K = intrinsics[i];
        const cv::Mat& R = cameraParameters[i].R;
        if (projectsInBands(*own)) {
            // A warp builds the projection maps and remaps with them; one projection serves the image and its
            // mask.
            cv::Mat xmap, ymap;
            corners[i] = buildMapsInBands(*own, images[i].size(), K, R, xmap, ymap).tl();
            cv::remap(images[i], images_warped[i], xmap, ymap, cv::INTER_LINEAR, cv::BORDER_REFLECT);
            cv::remap(masks[i], masks_warped[i], xmap, ymap, cv::INTER_NEAREST, cv::BORDER_CONSTANT);
        } else {
            corners[i] = own->warp(images[i], K, R, cv::INTER_LINEAR, cv::BORDER_REFLECT, images_warped[i]);
            own->warp(masks[i], K, R, cv::INTER_NEAREST, cv::BORDER_CONSTANT, masks_warped[i]);
        }
        sizes[i] = images_warped[i].size();
        images_warped[i].convertTo(images_warped_temp[i], CV_32F, 1, 0);
    });
    return kStageOk;
}
