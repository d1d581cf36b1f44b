#pragma once

#include <opencv2/stitching/detail/blenders.hpp>

// What composing takes of the stitching settings, built once per run.
struct CompositionSettings {
    int blend_type = cv::detail::Blender::MULTI_BAND;  // 0 none, 1 feather, 2 multi-band
    bool try_gpu = false;
    float blend_strength = 5;
};
