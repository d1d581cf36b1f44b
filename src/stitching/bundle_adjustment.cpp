#include "stitching/bundle_adjustment.h"

#include <algorithm>
#include <iostream>

#include "stitching/camera_links.h"

namespace {

constexpr size_t kRefineMaskLength = 5;
// Element of the 3x3 intrinsics mask that each character of the refinement mask switches on.
const cv::Point kRefineMaskElements[kRefineMaskLength] = {
    {0, 0},  // focal length
    {1, 0},  // skew
    {2, 0},  // principal point x
    {1, 1},  // aspect ratio
    {2, 1},  // principal point y
};

cv::Ptr<cv::detail::BundleAdjusterBase> createAdjuster(const std::string& ba_cost_func) {
    if (ba_cost_func == "reproj") return cv::makePtr<cv::detail::BundleAdjusterReproj>();
    if (ba_cost_func == "ray") return cv::makePtr<cv::detail::BundleAdjusterRay>();
    return {};
}

// The adjuster fails with an assertion instead of returning when it has no pair to work with, so such a
// set keeps its initial cameras, as a refinement that is rejected does (pairs the matcher found almost
// identical have confidence 0 and are never confident enough).
bool hasPairAbove(const std::vector<cv::detail::MatchesInfo>& pairwise_matches, size_t cameras,
                  double threshold) {
    if (pairwise_matches.size() != cameras * cameras) return false;
    for (size_t i = 0; i < cameras; ++i)
        for (size_t j = i + 1; j < cameras; ++j)
            if (pairwise_matches[i * cameras + j].confidence >= threshold) return true;
    return false;
}

// The rotation closest to an estimated camera matrix, which the estimator does not keep orthonormal; the
// adjuster starts from the same rotation, so skipping it leaves the cameras as it would have found them.
cv::Mat nearestRotation(const cv::Mat& estimated) {
    cv::Mat_<double> matrix;
    estimated.convertTo(matrix, CV_64F);
    const cv::SVD svd(matrix, cv::SVD::FULL_UV);
    cv::Mat_<double> rotation = svd.u * svd.vt;
    if (cv::determinant(rotation) < 0) rotation *= -1;
    cv::Mat single;
    rotation.convertTo(single, CV_32F);
    return single;
}

}  // namespace

BundleAdjustment::BundleAdjustment(std::string ba_cost_func, float confidence_threshold,
                                   std::string ba_refine_mask, bool do_wave, cv::detail::WaveCorrectKind kind)
    : adjuster(createAdjuster(ba_cost_func)),
      refine_mask(cv::Mat_<unsigned char>::zeros(3, 3)),
      do_wave_correct(do_wave),
      wave_correct(kind) {
    if (!adjuster)
        refusal = "Unknown bundle adjustment cost function \"" + ba_cost_func +
                  "\": expected \"ray\" or \"reproj\".";
    else if (ba_refine_mask.size() < kRefineMaskLength)
        refusal =
            "Bundle adjustment refinement mask \"" + ba_refine_mask + "\" is shorter than five characters.";
    if (!refusal.empty()) return;

    adjuster->setConfThresh(static_cast<double>(confidence_threshold));
    for (size_t i = 0; i < kRefineMaskLength; ++i)
        if (ba_refine_mask[i] == 'x') refine_mask(kRefineMaskElements[i]) = 1;
    adjuster->setRefinementMask(refine_mask);
}

int BundleAdjustment::bundle_adjustment(std::vector<cv::detail::ImageFeatures>& features,
                                        std::vector<cv::detail::MatchesInfo>& pairwise_matches,
                                        std::vector<cv::detail::CameraParams>& cameraParameters,
                                        float& warped_image_scale) {
    if (!refusal.empty()) {
        std::cout << refusal << std::endl;
        return kStageRefused;
    }
    if (cameraParameters.empty()) {
        std::cout << "Bundle adjustment needs at least one camera." << std::endl;
        return kStageRefused;
    }
    if (hasPairAbove(pairwise_matches, cameraParameters.size(), adjuster->confThresh())) {
        (*adjuster)(features, pairwise_matches, cameraParameters);
        // Refinement moves only the cameras the confident pairs link; the others are set beside them again.
        placeUnlinkedGroups(cameraLinks(pairwise_matches, cameraParameters.size(), adjuster->confThresh()),
                            features, cameraParameters, true);
    } else {
        for (cv::detail::CameraParams& camera : cameraParameters) camera.R = nearestRotation(camera.R);
    }

    warped_image_scale = medianFocalLength(cameraParameters);

    if (do_wave_correct) {
        std::vector<cv::Mat> rotations;
        for (const cv::detail::CameraParams& camera : cameraParameters) rotations.push_back(camera.R);
        cv::detail::waveCorrect(rotations, wave_correct);
        for (size_t i = 0; i < cameraParameters.size(); ++i) cameraParameters[i].R = rotations[i];
    }
    return kStageOk;
}

float medianFocalLength(const std::vector<cv::detail::CameraParams>& cameras) {
    std::vector<double> focals;
    for (const cv::detail::CameraParams& camera : cameras) focals.push_back(camera.focal);
    std::sort(focals.begin(), focals.end());
    const size_t n = focals.size();
    if (n % 2 == 1) return static_cast<float>(focals[n / 2]);
    return static_cast<float>(focals[n / 2 - 1] + focals[n / 2]) * 0.5f;
}
