#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <string>
#include <vector>

#include "stitching/stage_result.h"

// The feature finders a feature type may name, the default first.
inline constexpr const char* kFeatureTypes[] = {"surf", "orb"};

// First calibration stage: finds the features of every frame at work scale and keeps a copy of every frame
// at seam scale. The work scale and the seam-to-work ratio are fixed by the first frame seen.
class FindFeatures {
  public:
    // features_type "surf" or "orb"; w and s are the work and seam resolutions in megapixels.
    // Any other type is remembered and refused by find_features.
    FindFeatures(std::string features_type, double w, double s);

    // Fills features[i] (img_idx = i, key points in work-scale pixels), images[i] (an own copy of frame i at
    // seam scale) and full_image_sizes[i]; the vectors must already hold video_frames.size() entries.
    // Returns kStageOk, or kStageRefused (nothing written) for an unknown feature type or output vectors that
    // are too short. Library errors (an empty frame) propagate as cv::Exception.
    int find_features(std::vector<cv::Mat>& video_frames, std::vector<cv::detail::ImageFeatures>& features,
                      std::vector<cv::Mat>& images, std::vector<cv::Size>& full_image_sizes,
                      double& work_scale, double& seam_work_aspect);

  private:
    std::string features_type;
    cv::Ptr<cv::Feature2D> finder;
    cv::Mat full_image;
    cv::Mat image;
    bool is_work_scale_set;
    double work_megapix;
    bool is_seam_scale_set;
    double seam_scale;
    double seam_megapix;
};
