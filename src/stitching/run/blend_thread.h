#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <vector>

#include "stitching/run/frame_feed.h"

// Receives a worker's finished panorama for one slot.
using SlotSink = std::function<void(int slot, cv::Mat panorama)>;

// Composes the frame sets of feed, as they arrive, into slots begin, begin + 1, ... of publish, each as soon
// as it is composed, with its own compositing stage built from the cycle's work-scale cameras and warp scale;
// every panorama is brought to width x height. Library errors propagate to the caller.
void blendThread(FrameFeed& feed, std::vector<cv::detail::CameraParams> cameraParameters,
                 std::vector<cv::Point> corners, std::vector<cv::Size> sizes,
                 cv::Ptr<cv::detail::ExposureCompensator> compensator, std::vector<cv::Mat> masks_warped,
                 int blend_type, bool try_gpu, float blend_strength, const SlotSink& publish, int begin,
                 double work_scale, float warped_image_scale, cv::Ptr<cv::WarperCreator> warper_creator,
                 int no_of_videos, std::vector<cv::Size> full_image_sizes, int width, int height);

// Brings a panorama to the output size (aspect not kept), so the writer never drops it.
void normaliseSize(cv::Mat& panorama, int width, int height);
