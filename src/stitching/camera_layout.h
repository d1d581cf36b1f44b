#pragma once
// Where each camera's frame lands in the full-resolution panorama, and whether that layout is one a rig of
// cameras side by side can have. A calibration can end without an error and still stack two cameras, leave
// one detached below the others or stretch one across the panorama; the panorama it composes looks like a
// result but misses part of the scene. Computed once per calibration from the refined cameras, so the cost
// is a few warped points per camera, not a composition.
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <string>
#include <vector>

struct CameraFootprint {
    std::vector<cv::Point2f> outline;  // the frame's border carried into the panorama, in order around it
    cv::Rect bounds;                   // the rectangle the compositing stage gives the warped frame
    cv::Size frame;                    // the full-resolution frame it comes from
};

// Panorama pixels: (0, 0) is the top-left pixel of the composed panorama.
struct PanoramaLayout {
    cv::Size panorama;
    std::vector<CameraFootprint> cameras;  // in input order
    // When a camera's frame cannot be carried into a bounded panorama (warper_bands.h): which and why. The
    // cameras then have no bounds or outlines, and the layout is implausible.
    std::string degenerate;
};

// Carries points of the frames into the panorama as composing with these cameras does: the cameras and the
// warp scale as refinement left them (work scale), converted to the compose scale (1: full resolution) the
// way the compositing stage converts them. Panorama coordinates here are the warper's own.
class PanoramaProjection {
  public:
    PanoramaProjection(const std::vector<cv::detail::CameraParams>& cameras, double work_scale,
                       float warped_image_scale, const cv::WarperCreator& warper_creator,
                       double compose_scale = 1);

    size_t cameras() const { return intrinsics.size(); }
    // A frame point of camera i, in the frame as composed (full resolution times the compose scale).
    cv::Point2f project(size_t i, cv::Point2f framePoint) const;
    // The rectangles the compositing stage gives the cameras' warped frames of these sizes. A camera whose
    // frame reaches beyond any bounded panorama gets an empty one, and `degenerate` (when given) says which
    // and why.
    std::vector<cv::Rect> frameRois(const std::vector<cv::Size>& frames,
                                    std::string* degenerate = nullptr) const;
    double workScale() const { return work_scale; }
    double composeScale() const { return compose_scale; }

  private:
    double work_scale;
    double compose_scale;
    std::vector<cv::Mat> intrinsics, rotations;  // CV_32F, at full resolution
    std::vector<cv::Ptr<cv::detail::RotationWarper>> warpers;
};

// The layout of the frames in the panorama, moved so the panorama starts at (0, 0); the frames as composed
// (full_image_sizes scaled by the projection's compose scale).
PanoramaLayout panoramaLayout(const PanoramaProjection& projection,
                              const std::vector<cv::Size>& full_image_sizes);

// How far apart the cameras put the points a pair of frames matched: for each pair (i < j) that the
// matcher linked with at least `minConfidence` (or judged to show the same view), the median distance in
// full-resolution panorama pixels between each inlier's two projections. The keypoints are at work scale.
struct PairAgreement {
    size_t first, second;
    int points;
    double medianDistance;
};
std::vector<PairAgreement> matchedPointDistances(const PanoramaProjection& projection,
                                                 const std::vector<cv::detail::ImageFeatures>& features,
                                                 const std::vector<cv::detail::MatchesInfo>& pairwise_matches,
                                                 double minConfidence);

struct LayoutVerdict {
    bool plausible = true;
    std::string reason;  // for an implausible layout: one sentence naming the videos at fault
};

// Implausible: a camera lying mostly on another; for a rig along `rigDirection` (horizontal: the
// cameras side by side from left to right or right to left in input order), neighbours in input order that
// do not overlap or that leave the input order; a panorama far narrower or wider than its cameras side by
// side; a camera stretched far beyond its frame.
// Also implausible: a linked pair whose matched points the cameras put more than a small share of a frame
// apart (`agreements` from matchedPointDistances; empty to leave this out).
LayoutVerdict judgeLayout(const PanoramaLayout& layout, cv::detail::WaveCorrectKind rigDirection,
                          const std::vector<PairAgreement>& agreements = {});

// "3076x720 panorama: video #1 columns 0 to 1279, video #2 columns 898 to 2177, ..." (columns inclusive).
std::string describeLayout(const PanoramaLayout& layout);

// The layout as seen in the part of the panorama that is written (a crop of it): every position moved by
// the part's top-left corner, the panorama the part's size.
PanoramaLayout inWrittenPart(const PanoramaLayout& layout, const cv::Rect& written);

// One calibration's layout as a JSON object: the first frame set it composes, the panorama's size and each
// camera's frames skipped at its start ("offsetFrames", 0 when not given), columns, rows and outline
// (whole panorama pixels).
std::string layoutJson(const PanoramaLayout& layout, int firstFrameSet,
                       const std::vector<int>& offsetFrames = {});
