#pragma once
// A stitcher built on cv::Stitcher, configured like our stitching defaults, used as the yardstick for our
// stitching throughput.
#include <opencv2/stitching/detail/blenders.hpp>
#include <string>
#include <vector>

struct ReferenceOptions {
    std::string features = "surf";
    std::string warp = "paniniA2B1";
    std::string seam = "gccolor";
    std::string expo = "gainblocks";
    std::string blend = "multiband";
    float strength = 5;
    int frames = 0;  // 0: until the shortest input ends
    std::string out = "reference.mpeg";
    std::vector<std::string> inputs;
};

// The library blender handed to cv::Stitcher, with the handle needed to tune it once the panorama's size is
// known (band count for multi-band, sharpness for feather, from the blend strength).
struct ReferenceBlender {
    ReferenceBlender(int type, float blendStrength);
    void tune(cv::Size panorama);

    float strength;
    cv::Ptr<cv::detail::Blender> blender;
    cv::Ptr<cv::detail::MultiBandBlender> multiBand;
    cv::Ptr<cv::detail::FeatherBlender> feather;
};

// False (and nothing else) when the arguments are malformed or name fewer than two inputs.
bool parseReferenceOptions(int argc, char** argv, ReferenceOptions& options);

// 0 on success, 1 for an unknown name, 2 when an input, the output or the calibration fails.
int runReference(const ReferenceOptions& options);
