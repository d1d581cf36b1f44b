#pragma once
// Which videos the pairwise matches link into groups, and where a camera goes that nothing links: beside
// its neighbour in input order, turned by the rig's step. The inputs are given side by side in order, so
// that is where such a camera belongs (an overlap over an even sky has nothing to match). Shared by camera
// estimation, which estimates each group alone, and refinement, which sets the groups side by side once
// the linked cameras are refined.
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <vector>

struct CameraLinks {
    std::vector<std::vector<bool>> linked;  // [i][j]: the pair links videos i and j
    std::vector<std::vector<int>> groups;   // each in input order; ordered by their first video
    std::vector<int> groupOf;               // per video
    size_t biggest = 0;                     // the biggest group; of equal ones, the first
};

// A pair links its videos when the matcher kept a homography for it with at least link_confidence, or one
// it found too similar to weigh (confidence 0 with inliers). Weaker homographies come from a handful of
// chance matches and would put a camera anywhere.
CameraLinks cameraLinks(const std::vector<cv::detail::MatchesInfo>& pairwise_matches, size_t videos,
                        double link_confidence);

// Sets every group other than the biggest beside its placed neighbour in input order, turned as a whole
// by the step between linked neighbours (the median one), or, with none, by a turn about the vertical that
// leaves kDefaultOverlap of the frame; a single camera also gets the biggest group's focal length and a
// centred principal point. With sayWhere, says on standard error where each group went. Rotations come
// back CV_32F.
constexpr double kDefaultOverlap = 0.3;
void placeUnlinkedGroups(const CameraLinks& links, const std::vector<cv::detail::ImageFeatures>& features,
                         std::vector<cv::detail::CameraParams>& cameras, bool sayWhere);
