#include "stitching/run/blend_thread.h"

#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "stitching/composition/blender.h"

void normaliseSize(cv::Mat& panorama, int width, int height) {
    if (panorama.cols != width || panorama.rows != height)
        cv::resize(panorama, panorama, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
}

void blendThread(FrameFeed& feed, std::vector<cv::detail::CameraParams> cameraParameters,
                 std::vector<cv::Point> corners, std::vector<cv::Size> sizes,
                 cv::Ptr<cv::detail::ExposureCompensator> compensator, std::vector<cv::Mat> masks_warped,
                 int blend_type, bool try_gpu, float blend_strength, const SlotSink& publish, int begin,
                 double work_scale, float warped_image_scale, cv::Ptr<cv::WarperCreator> warper_creator,
                 int no_of_videos, std::vector<cv::Size> full_image_sizes, int width, int height) {
    // Converts this worker's own copies from work scale, exactly as the cycle's first composition did.
    Blender blender(work_scale, warped_image_scale, warper_creator, no_of_videos, cameraParameters,
                    full_image_sizes, corners, sizes);
    std::vector<cv::Mat> video_frames;
    // Each frame set is released once composed: this worker holds the only reference to it.
    while (feed.pop(video_frames)) {
        if (static_cast<int>(video_frames.size()) != no_of_videos)
            throw std::runtime_error("a frame set lacks frames");
        cv::Mat result, result_mask;
        blender.blend(video_frames, cameraParameters, corners, sizes, compensator, masks_warped, blend_type,
                      try_gpu, blend_strength, result, result_mask);
        if (result.empty()) throw std::runtime_error("the compositing stage returned no panorama");
        normaliseSize(result, width, height);
        publish(begin, std::move(result));
        ++begin;
        video_frames.clear();
    }
}
