/*
 * Keeps, for each camera, the projection maps and masks that depend only on the calibration and
 * the frame size, so that warping a frame costs a single remap. prepare fills a camera's entry,
 * and rebuilds it only when an input differs from the copy stored with it. It must run before warp
 * or the mask getters read that entry.
 */
#include "stitching/compose_cache.h"

#include <opencv2/imgproc.hpp>

namespace {

// Size and type go first because cv::norm needs them equal; two empty matrices count as the same.
bool sameMatrix(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    if (a.empty()) return true;
    if (a.data == b.data && a.step == b.step) return true;
    return cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace

bool ComposeCache::builtFrom(const Entry& entry, const cv::Mat& K, const cv::Mat& R, cv::Size frameSize,
                             const cv::Mat& seamMask) {
    return !entry.mapPoints.empty() && entry.frameSize == frameSize && sameMatrix(entry.K, K) &&
           sameMatrix(entry.R, R) && sameMatrix(entry.seamMask, seamMask);
}

void ComposeCache::build(Entry& entry, cv::detail::RotationWarper& warper, const cv::Mat& K, const cv::Mat& R,
                         cv::Size frameSize, const cv::Mat& seamMask) {
    // Clones, because a plain copy shares the caller's pixels and would change along with them,
    // hiding the change from builtFrom.
    entry.K = K.clone();
    entry.R = R.clone();
    entry.seamMask = seamMask.clone();
    entry.frameSize = frameSize;

    cv::Mat mapX, mapY;
    warper.buildMaps(frameSize, K, R, mapX, mapY);
    cv::convertMaps(mapX, mapY, entry.mapPoints, entry.mapFractions, CV_16SC2);

    // A white frame warped with a black border marks the pixels the camera covers; warp itself
    // mirrors the frame into the others.
    cv::Mat allValid(frameSize, CV_8U, cv::Scalar::all(255));
    cv::remap(allValid, entry.warpedMask, entry.mapPoints, entry.mapFractions, cv::INTER_LINEAR,
              cv::BORDER_CONSTANT, cv::Scalar::all(0));

    // The seam masks live at seam scale; one dilation before upscaling keeps neighbouring shares overlapping
    // by a seam-scale pixel, so no panorama pixel falls between two cameras.
    cv::Mat dilated, upscaled;
    cv::dilate(seamMask, dilated, cv::Mat());
    cv::resize(dilated, upscaled, entry.warpedMask.size(), 0, 0, cv::INTER_LINEAR);
    cv::bitwise_and(upscaled, entry.warpedMask, entry.blendMask);
}

void ComposeCache::prepare(size_t camera, cv::detail::RotationWarper& warper, const cv::Mat& K, const cv::Mat& R,
                           cv::Size frameSize, const cv::Mat& seamMask) {
    if (camera >= entries.size()) entries.resize(camera + 1);
    Entry& entry = entries[camera];
    if (!builtFrom(entry, K, R, frameSize, seamMask)) build(entry, warper, K, R, frameSize, seamMask);
}

void ComposeCache::warp(size_t camera, const cv::Mat& frame, cv::Mat& warped) const {
    const Entry& entry = entries.at(camera);
    cv::remap(frame, warped, entry.mapPoints, entry.mapFractions, cv::INTER_LINEAR, cv::BORDER_REFLECT);
}

const cv::Mat& ComposeCache::warpedMask(size_t camera) const { return entries.at(camera).warpedMask; }

const cv::Mat& ComposeCache::blendMask(size_t camera) const { return entries.at(camera).blendMask; }
