/*
 * Groups videos by the pairwise matches that link them and gives groups the matches cannot relate
 * a position beside a neighbour. cameraLinks runs first, turning the match matrix into links and
 * connected groups. placeUnlinkedGroups then takes the biggest group as the fixed anchor, brings
 * the others to its focal length, derives one step between neighbours and spreads outwards from
 * the anchor until every video is placed. The cameras are edited in place, and rotations pass
 * through rotationOf before they are combined, so that a transpose serves as an inverse.
 */
#include "stitching/camera_links.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <opencv2/calib3d.hpp>
#include <string>

namespace {

bool links(const cv::detail::MatchesInfo& pair, double link_confidence) {
    if (pair.H.empty()) return false;
    return pair.confidence >= link_confidence || (pair.confidence == 0 && pair.num_inliers > 0);
}

// The rotation closest to a camera's matrix, which the estimator does not keep orthonormal.
cv::Matx33d rotationOf(const cv::detail::CameraParams& camera) {
    cv::Mat_<double> R;
    camera.R.convertTo(R, CV_64F);
    const cv::SVD svd(R, cv::SVD::FULL_UV);
    cv::Mat_<double> rotation = svd.u * svd.vt;
    // The SVD product may be a reflection; negating a 3x3 matrix flips its determinant's sign and
    // leaves a proper rotation.
    if (cv::determinant(rotation) < 0) rotation *= -1;
    return cv::Matx33d(rotation);
}

cv::Matx33d turnAboutVertical(double angle) {
    return cv::Matx33d(std::cos(angle), 0, std::sin(angle), 0, 1, 0, -std::sin(angle), 0, std::cos(angle));
}

// Unsigned, from 0 to pi: the length of the axis-angle vector, so the direction of the turn is
// lost.
double angleOf(const cv::Matx33d& rotation) {
    cv::Vec3d axisAngle;
    cv::Rodrigues(rotation, axisAngle);
    return cv::norm(axisAngle);
}

// Takes a copy because nth_element reorders it. The list must not be empty; an even count gives
// the upper middle value, so 500 and 700 give 700.
double medianFocal(std::vector<double> focals) {
    std::nth_element(focals.begin(), focals.begin() + focals.size() / 2, focals.end());
    return focals[focals.size() / 2];
}

// The turn is relative to a camera's own axes: multiplied on the right of its rotation it gives
// the next video's, and its transpose the previous one's.
struct RigStep {
    cv::Matx33d turn;
    std::string source;
};
RigStep typicalStep(const CameraLinks& links, const std::vector<cv::detail::CameraParams>& cameras,
                    double focal, int frameWidth) {
    std::vector<cv::Matx33d> steps;
    for (size_t i = 0; i + 1 < cameras.size(); ++i)
        if (links.linked[i][i + 1]) steps.push_back(rotationOf(cameras[i]).t() * rotationOf(cameras[i + 1]));
    if (!steps.empty()) {
        // Ordered by size of turn alone, so the median is a step that really occurs between two
        // cameras, not a blend of several.
        std::sort(steps.begin(), steps.end(),
                  [](const cv::Matx33d& a, const cv::Matx33d& b) { return angleOf(a) < angleOf(b); });
        return {steps[steps.size() / 2], "the step between linked neighbours"};
    }
    // Horizontal angle of view of a pinhole camera: a frame 1280 wide at focal length 640 sees 90
    // degrees, so a 0.3 overlap leaves a step of 63 degrees.
    const double view = 2 * std::atan(frameWidth / 2.0 / focal);
    return {turnAboutVertical(view * (1 - kDefaultOverlap)),
            "a step that leaves " + std::to_string(static_cast<int>(kDefaultOverlap * 100)) + "% overlap"};
}

// A group estimated apart from the biggest one comes with its own focal length, which for a rig of
// shifted rather than turned cameras can be anything; one warp scale then draws its frames at another size.
// The group is brought to the given focal length, its turns scaled so that its frames still overlap by as
// many pixels.
void shareFocal(const std::vector<int>& group, double focal, std::vector<cv::detail::CameraParams>& cameras) {
    std::vector<double> focals;
    for (int video : group) focals.push_back(cameras[video].focal);
    // A shift in pixels is roughly focal length times angle. With a group median of 2000 and a
    // target of 1000 the ratio is 2: a 10 degree turn becomes 20 and the focal lengths halve,
    // which keeps the shift.
    const double ratio = medianFocal(focals) / focal;
    // Turns are scaled relative to the group's first video, which therefore keeps its own
    // direction.
    const cv::Matx33d first = rotationOf(cameras[group.front()]);
    for (int video : group) {
        cv::Vec3d turn;
        cv::Rodrigues(cv::Mat(first.t() * rotationOf(cameras[video])), turn);
        cv::Matx33d scaled;
        cv::Rodrigues(turn * ratio, scaled);
        cameras[video].R = cv::Mat(first * scaled);
        cameras[video].focal /= ratio;
    }
}

std::string videoList(const std::vector<int>& group) {
    std::string text = group.size() == 1 ? "Video #" : "Videos #";
    for (size_t k = 0; k < group.size(); ++k) text += (k == 0 ? "" : ", #") + std::to_string(group[k] + 1);
    return text;
}

}  // namespace

CameraLinks cameraLinks(const std::vector<cv::detail::MatchesInfo>& pairwise_matches, size_t videos,
                        double link_confidence) {
    CameraLinks result;
    result.linked.assign(videos, std::vector<bool>(videos, false));
    // A match list that is not a full videos x videos matrix links nothing, which leaves each
    // video in a group of its own.
    for (size_t i = 0; i < videos; ++i)
        for (size_t j = 0; j < videos; ++j)
            result.linked[i][j] = i != j && pairwise_matches.size() == videos * videos &&
                                  links(pairwise_matches[i * videos + j], link_confidence);

    // Union-find over the links: videos joined through others share a group, so links 0-1 and 1-2
    // put 0 and 2 together without a link of their own.
    std::vector<int> parent(videos);
    for (size_t i = 0; i < videos; ++i) parent[i] = static_cast<int>(i);
    const auto root = [&parent](int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (size_t i = 0; i < videos; ++i)
        for (size_t j = i + 1; j < videos; ++j)
            if (result.linked[i][j]) parent[root(static_cast<int>(j))] = root(static_cast<int>(i));
    std::vector<int> groupOfRoot(videos, -1);
    result.groupOf.assign(videos, -1);
    // Scanning videos in ascending order is what numbers the groups by their first video and keeps
    // each group in input order.
    for (size_t i = 0; i < videos; ++i) {
        const int r = root(static_cast<int>(i));
        if (groupOfRoot[r] < 0) {
            groupOfRoot[r] = static_cast<int>(result.groups.size());
            result.groups.emplace_back();
        }
        result.groups[groupOfRoot[r]].push_back(static_cast<int>(i));
        result.groupOf[i] = groupOfRoot[r];
    }
    // The strict comparison keeps the earlier group on a tie.
    for (size_t g = 0; g < result.groups.size(); ++g)
        if (result.groups[g].size() > result.groups[result.biggest].size()) result.biggest = g;
    return result;
}

void placeUnlinkedGroups(const CameraLinks& links, const std::vector<cv::detail::ImageFeatures>& features,
                         std::vector<cv::detail::CameraParams>& cameras, bool sayWhere) {
    const size_t videos = cameras.size();
    if (links.groups.size() < 2 || links.groupOf.size() != videos) return;
    const std::vector<int>& anchor = links.groups[links.biggest];
    std::vector<bool> placed(videos, false);
    std::vector<double> focals;
    for (int video : anchor) {
        placed[video] = true;
        focals.push_back(cameras[video].focal);
    }
    const double focal = medianFocal(focals);
    // Must precede typicalStep, which also measures steps inside these groups and needs them at
    // the shared focal length.
    for (size_t g = 0; g < links.groups.size(); ++g)
        if (g != links.biggest && links.groups[g].size() > 1) shareFocal(links.groups[g], focal, cameras);
    for (const std::vector<int>& group : links.groups)
        if (group.size() == 1) {
            cv::detail::CameraParams& camera = cameras[group.front()];
            camera.focal = focal;
            camera.aspect = 1;
            camera.ppx = features[group.front()].img_size.width / 2.0;
            camera.ppy = features[group.front()].img_size.height / 2.0;
            // Only a valid starting rotation; the placement below replaces it with the wanted one.
            camera.R = cv::Mat::eye(3, 3, CV_64F);
        }
    const RigStep step = typicalStep(links, cameras, focal, features[anchor.front()].img_size.width);

    // Places one group per pass and then rescans from the first video, since a newly placed group
    // can give others a placed neighbour. With groups {0}, {1, 2}, {3} and {1, 2} as anchor, video
    // 0 goes left of 1, then 3 goes right of 2. Each pass places at least one video, so the loop
    // ends.
    for (bool progress = true; progress;) {
        progress = false;
        for (size_t i = 0; i < videos && !progress; ++i) {
            if (placed[i]) continue;
            const bool leftPlaced = i > 0 && placed[i - 1];
            const bool rightPlaced = i + 1 < videos && placed[i + 1];
            if (!leftPlaced && !rightPlaced) continue;
            // With placed videos on both sides the left one decides, and the right one is not
            // consulted.
            const size_t neighbour = leftPlaced ? i - 1 : i + 1;
            const cv::Matx33d wanted =
                rotationOf(cameras[neighbour]) * (leftPlaced ? step.turn : step.turn.t());
            // The whole group turns with its camera i, keeping the geometry its own links gave it.
            const cv::Matx33d groupTurn = wanted * rotationOf(cameras[i]).t();
            const std::vector<int>& group = links.groups[links.groupOf[i]];
            for (int video : group) {
                cameras[video].R = cv::Mat(groupTurn * rotationOf(cameras[video]));
                placed[video] = true;
            }
            if (sayWhere)
                std::cerr << videoList(group) << (group.size() == 1 ? " shares" : " share")
                          << " no features with video #" << neighbour + 1 << "; placed "
                          << (leftPlaced ? "right" : "left") << " of it, turned by "
                          << cvRound(angleOf(step.turn) * 180 / CV_PI * 10) / 10.0 << " degrees ("
                          << step.source << ")." << std::endl;
            progress = true;
        }
    }
    // Runs over the anchor's cameras too, so all rotations share one type; OpenCV's rotation
    // warpers accept only CV_32F.
    for (cv::detail::CameraParams& camera : cameras) {
        cv::Mat rotation;
        camera.R.convertTo(rotation, CV_32F);
        camera.R = rotation;
    }
}
