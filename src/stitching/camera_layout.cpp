/*
 * Works out where each camera's frame lands in the panorama and judges whether that arrangement is
 * plausible. PanoramaProjection rescales the cameras from work scale to compose scale;
 * panoramaLayout uses it to get each frame's bounding rectangle and outline, then moves them so
 * that the panorama's corner is the origin. matchedPointDistances projects matched keypoints
 * through the same projection to measure how well pairs of cameras agree. judgeLayout runs its
 * checks on both results and returns the first reason to refuse, worded with one-based video
 * numbers.
 */
#include "stitching/camera_layout.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/util.hpp>
#include <sstream>

#include "stitching/calibration.h"
#include "stitching/warper_bands.h"

namespace {

// Points per side of a frame's border carried into the panorama: enough to follow a curved projection.
constexpr int kOutlinePointsPerSide = 16;
// Overlaps are measured on a copy of the panorama scaled down to this many pixels along its longer side.
constexpr int kOverlapRaster = 1024;

// Thresholds of judgeLayout.
constexpr double kCoincidingShare = 0.75;     // of the smaller footprint
constexpr double kNeighbourMinShare = 0.005;  // of the smaller footprint
constexpr double kNarrowestAddedShare = 0.25;
constexpr double kWidestSideBySide = 1.25;
constexpr double kTallestAcross = 1.5;
constexpr double kMostStretch = 3.0;
constexpr double kMatchesApartShare = 0.05;  // of the smaller frame's diagonal

// Walks the border clockwise from the top left corner as 64 points, in the order a polygon needs.
// Each side leaves out its end corner, which the next side supplies as its first point, so no
// corner appears twice.
std::vector<cv::Point2f> frameBorder(cv::Size frame) {
    std::vector<cv::Point2f> border;
    // The last pixel of a row or column has index size - 1: a frame 1921 wide gives w = 1920 and
    // top points at x = 0, 120, 240 and so on up to 1800.
    const float w = static_cast<float>(frame.width - 1), h = static_cast<float>(frame.height - 1);
    for (int k = 0; k < kOutlinePointsPerSide; ++k) {
        const float t = static_cast<float>(k) / kOutlinePointsPerSide;
        border.emplace_back(t * w, 0.f);
    }
    for (int k = 0; k < kOutlinePointsPerSide; ++k) {
        const float t = static_cast<float>(k) / kOutlinePointsPerSide;
        border.emplace_back(w, t * h);
    }
    for (int k = 0; k < kOutlinePointsPerSide; ++k) {
        const float t = static_cast<float>(k) / kOutlinePointsPerSide;
        border.emplace_back(w - t * w, h);
    }
    for (int k = 0; k < kOutlinePointsPerSide; ++k) {
        const float t = static_cast<float>(k) / kOutlinePointsPerSide;
        border.emplace_back(0.f, h - t * h);
    }
    return border;
}

// The footprints drawn filled on one small raster each, for measuring areas and overlaps.
std::vector<cv::Mat> rasterise(const PanoramaLayout& layout) {
    // The cap of 1 keeps small panoramas at their own size. One of 8192x2000 gets the scale 0.125
    // and a raster of 1024x250.
    const double scale = std::min(
        1.0, static_cast<double>(kOverlapRaster) / std::max(layout.panorama.width, layout.panorama.height));
    const cv::Size size(std::max(1, static_cast<int>(std::ceil(layout.panorama.width * scale))),
                        std::max(1, static_cast<int>(std::ceil(layout.panorama.height * scale))));
    std::vector<cv::Mat> rasters;
    for (const CameraFootprint& camera : layout.cameras) {
        std::vector<cv::Point> polygon;
        for (const cv::Point2f& point : camera.outline)
            polygon.emplace_back(cvRound(point.x * scale), cvRound(point.y * scale));
        // Each camera has a raster of its own, since on a shared one a later footprint would hide
        // the overlap with an earlier one.
        cv::Mat raster = cv::Mat::zeros(size, CV_8U);
        cv::fillPoly(raster, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(255));
        rasters.push_back(raster);
    }
    return rasters;
}

// The result is in raster pixels, so it compares only with areas counted on rasters of the same
// layout; the shares formed from them hardly depend on the raster's scale.
double overlapArea(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat both;
    cv::bitwise_and(a, b, both);
    return cv::countNonZero(both);
}

std::string video(size_t i) { return "video #" + std::to_string(i + 1); }

// Extent of a rectangle along the rig (columns for a horizontal rig) and across it.
int along(const cv::Rect& r, bool horizontal) { return horizontal ? r.width : r.height; }
int across(const cv::Rect& r, bool horizontal) { return horizontal ? r.height : r.width; }
double centreAlong(const cv::Rect& r, bool horizontal) {
    return horizontal ? r.x + r.width / 2.0 : r.y + r.height / 2.0;
}

std::string stretchedCamera(const PanoramaLayout& layout) {
    for (size_t i = 0; i < layout.cameras.size(); ++i) {
        const CameraFootprint& camera = layout.cameras[i];
        // Width and height are tested separately, each against its own side of the frame: a frame
        // 1920 wide may cover up to 5760 panorama columns.
        if (camera.bounds.width > kMostStretch * camera.frame.width ||
            camera.bounds.height > kMostStretch * camera.frame.height)
            return video(i) + " spreads over " + std::to_string(camera.bounds.width) + "x" +
                   std::to_string(camera.bounds.height) + " panorama pixels from a " +
                   std::to_string(camera.frame.width) + "x" + std::to_string(camera.frame.height) + " frame.";
    }
    return {};
}

std::string matchesApart(const PanoramaLayout& layout, const std::vector<PairAgreement>& agreements) {
    for (const PairAgreement& pair : agreements) {
        // Agreements are measured apart from the layout, so a pair naming a camera that the layout
        // does not have is passed over instead of indexing past the end.
        if (pair.first >= layout.cameras.size() || pair.second >= layout.cameras.size()) continue;
        const cv::Size a = layout.cameras[pair.first].frame, b = layout.cameras[pair.second].frame;
        // Measuring against the frame as composed makes the limit follow the compose scale, as the
        // distances do. For two 1920x1080 frames the diagonal is about 2203 pixels, so a median
        // above about 110 is refused.
        const double diagonal = std::min(std::hypot(a.width, a.height), std::hypot(b.width, b.height));
        if (pair.medianDistance > kMatchesApartShare * diagonal)
            return "the cameras put the " + std::to_string(pair.points) + " points that " +
                   video(pair.first) + " and " + video(pair.second) + " share " +
                   std::to_string(cvRound(pair.medianDistance)) + " pixels apart (" + describeLayout(layout) +
                   ").";
    }
    return {};
}

// Compares every pair, not only neighbours, because any two cameras may have collapsed onto the
// same place. With areas of 40000 and 30000 and an overlap of 24000 the share is 24000 / 30000 =
// 0.8, which is refused.
std::string coincidingCameras(const PanoramaLayout& layout, const std::vector<cv::Mat>& rasters,
                              const std::vector<double>& areas) {
    for (size_t i = 0; i < rasters.size(); ++i)
        for (size_t j = i + 1; j < rasters.size(); ++j) {
            const double smaller = std::min(areas[i], areas[j]);
            // An empty footprint would make the division below meaningless; neighboursApart is the
            // check that refuses it.
            if (smaller <= 0) continue;
            const double share = overlapArea(rasters[i], rasters[j]) / smaller;
            if (share >= kCoincidingShare)
                return video(j) + " lies on " + video(i) + " (" + std::to_string(cvRound(share * 100)) +
                       "% of the smaller one; " + describeLayout(layout) + ").";
        }
    return {};
}

std::string neighboursApart(const PanoramaLayout& layout, const std::vector<cv::Mat>& rasters,
                            const std::vector<double>& areas) {
    for (size_t i = 0; i + 1 < rasters.size(); ++i) {
        const double smaller = std::min(areas[i], areas[i + 1]);
        // An empty footprint counts as apart whatever the overlap, since 0 < 0 would otherwise let
        // it pass. With a smaller area of 30000, at least 150 common pixels are needed.
        if (smaller <= 0 || overlapArea(rasters[i], rasters[i + 1]) < kNeighbourMinShare * smaller)
            return video(i) + " and " + video(i + 1) + ", neighbours in the input order, do not overlap (" +
                   describeLayout(layout) + ").";
    }
    return {};
}

// The first step sets the direction and the later ones must keep it, so a rig may run either way
// along the panorama. Centres at 500, 1500 and 1200 give steps of +1000 and -300, so the third
// video is refused; equal centres are refused too, as they give no order.
std::string orderBroken(const PanoramaLayout& layout, bool horizontal) {
    int direction = 0;
    for (size_t i = 0; i + 1 < layout.cameras.size(); ++i) {
        const double step = centreAlong(layout.cameras[i + 1].bounds, horizontal) -
                            centreAlong(layout.cameras[i].bounds, horizontal);
        const int sign = step > 0 ? 1 : (step < 0 ? -1 : 0);
        if (direction == 0) direction = sign;
        if (sign == 0 || sign != direction)
            return video(i + 1) + " does not follow " + video(i) + " " +
                   (horizontal ? "across the panorama" : "down the panorama") +
                   " as the input order has it (" + describeLayout(layout) + ").";
    }
    return {};
}

std::string extentImplausible(const PanoramaLayout& layout, bool horizontal) {
    const size_t n = layout.cameras.size();
    // A single camera has no neighbour to add length, so these limits say nothing about it.
    if (n < 2) return {};
    double sum = 0, widest = 0, thickest = 0;
    for (const CameraFootprint& camera : layout.cameras) {
        sum += along(camera.bounds, horizontal);
        widest = std::max<double>(widest, along(camera.bounds, horizontal));
        thickest = std::max<double>(thickest, across(camera.bounds, horizontal));
    }
    const cv::Rect whole(cv::Point(), layout.panorama);
    const std::string alongWord = horizontal ? " columns" : " rows";
    const std::string acrossWord = horizontal ? " rows" : " columns";
    // Beyond the longest camera, the others together must add at least a quarter of their own
    // length. Three cameras of 1000 columns give sum 3000 and widest 1000, so the panorama must
    // have at least 1000 + 0.25 * 2000 = 1500 columns and, by the next test, at most 3750.
    if (along(whole, horizontal) < widest + kNarrowestAddedShare * (sum - widest))
        return "the panorama is " + std::to_string(along(whole, horizontal)) + alongWord +
               " long, hardly more than its longest camera (" + std::to_string(cvRound(widest)) + ").";
    if (along(whole, horizontal) > kWidestSideBySide * sum)
        return "the panorama is " + std::to_string(along(whole, horizontal)) + alongWord +
               " long, far more than its cameras side by side (" + std::to_string(cvRound(sum)) + ").";
    // Catches cameras set in a staircase or tilted against each other: when the thickest covers
    // 800 rows, the panorama may have up to 1200.
    if (across(whole, horizontal) > kTallestAcross * thickest)
        return "the panorama is " + std::to_string(across(whole, horizontal)) + acrossWord +
               " across, although no camera covers more than " + std::to_string(cvRound(thickest)) + ".";
    return {};
}

}  // namespace

PanoramaProjection::PanoramaProjection(const std::vector<cv::detail::CameraParams>& cameras,
                                       double work_scale, float warped_image_scale,
                                       const cv::WarperCreator& warper_creator, double compose_scale)
    : work_scale(work_scale), compose_scale(compose_scale) {
    // The same arithmetic as the compositing stage's conversion, so the bounds are the rectangles it uses.
    const double compose_work_aspect = compose_scale / work_scale;
    // The warp scale grows by the same factor as the focal lengths and principal points. With
    // work_scale 0.5 and compose_scale 1 the factor is 2, so a focal length of 700 becomes 1400,
    // and so does a warp scale of 700.
    const float scale = warped_image_scale * static_cast<float>(compose_work_aspect);
    // The camera is taken by value, so the scaling below leaves the caller's cameras at work
    // scale.
    for (cv::detail::CameraParams camera : cameras) {
        camera.focal *= compose_work_aspect;
        camera.ppx *= compose_work_aspect;
        camera.ppy *= compose_work_aspect;
        // K and R are declared inside the loop because push_back shares a cv::Mat's data; buffers
        // reused across turns would leave all entries holding the last camera. The warpers take
        // both matrices as CV_32F.
        cv::Mat K, R;
        camera.K().convertTo(K, CV_32F);
        camera.R.convertTo(R, CV_32F);
        intrinsics.push_back(K);
        rotations.push_back(R);
        // A warper keeps the camera of its last call: one per camera lets the cameras be bounded in parallel.
        warpers.push_back(warper_creator.create(scale));
    }
}

cv::Point2f PanoramaProjection::project(size_t i, cv::Point2f framePoint) const {
    return warpers[i]->warpPoint(framePoint, intrinsics[i], rotations[i]);
}

std::vector<cv::Rect> PanoramaProjection::frameRois(const std::vector<cv::Size>& frames,
                                                    std::string* degenerate) const {
    // Each bound projects every pixel of its frame, most of what judging a layout costs.
    std::vector<cv::Rect> rois(std::min(frames.size(), cameras()));
    std::vector<std::string> refusals(rois.size());
    // Each index uses its own warper and writes only its own entries of rois and refusals, so no
    // lock is needed.
    cv::parallel_for_(cv::Range(0, static_cast<int>(rois.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            // The refusal is caught inside the loop body and kept as text, so one degenerate
            // camera does not stop the others from being bounded; its rectangle stays empty. Other
            // exceptions are not caught here.
            try {
                rois[i] = warpRoiInBands(*warpers[i], frames[i], intrinsics[i], rotations[i]);
            } catch (const DegenerateProjection& refused) {
                refusals[i] = refused.what();
            }
        }
    });
    // Read in index order after the parallel loop, so the lowest-numbered refused camera is named
    // however the threads ran. A text already in degenerate is kept.
    for (size_t i = 0; i < refusals.size(); ++i)
        if (!refusals[i].empty() && degenerate != nullptr && degenerate->empty())
            *degenerate =
                "the calibration carries " + video(i) + " beyond any panorama: " + refusals[i] + ".";
    return rois;
}

PanoramaLayout panoramaLayout(const PanoramaProjection& projection,
                              const std::vector<cv::Size>& full_image_sizes) {
    PanoramaLayout layout;
    std::vector<cv::Point> corners;
    std::vector<cv::Size> sizes;
    std::vector<cv::Size> frames;
    for (const cv::Size& full : full_image_sizes)
        frames.push_back(composedFrameSize(full, projection.composeScale()));
    const std::vector<cv::Rect> rois = projection.frameRois(frames, &layout.degenerate);
    if (!layout.degenerate.empty()) {
        // There is still one entry per camera, but with empty bounds and outline, as no usable
        // rectangle exists. Callers must look at degenerate before using the geometry.
        for (const cv::Size& frame : full_image_sizes) layout.cameras.push_back({{}, {}, frame});
        return layout;
    }
    for (size_t i = 0; i < rois.size(); ++i) {
        CameraFootprint footprint;
        footprint.frame = frames[i];
        footprint.bounds = rois[i];
        for (const cv::Point2f& point : frameBorder(frames[i]))
            footprint.outline.push_back(projection.project(i, point));
        corners.push_back(footprint.bounds.tl());
        sizes.push_back(footprint.bounds.size());
        layout.cameras.push_back(footprint);
    }
    // With no cameras there are no rectangles to take a common extent from.
    if (layout.cameras.empty()) return layout;
    // Footprints so far are in the projection's coordinates; the panorama's start at its corner.
    return inWrittenPart(layout, cv::detail::resultRoi(corners, sizes));
}

// Gives each sufficiently confident pair the median distance, in composed panorama pixels, between
// the two projections of its matched points. Cameras that fit the matches put both projections
// close together; the median keeps a few bad matches from deciding.
std::vector<PairAgreement> matchedPointDistances(const PanoramaProjection& projection,
                                                 const std::vector<cv::detail::ImageFeatures>& features,
                                                 const std::vector<cv::detail::MatchesInfo>& pairwise_matches,
                                                 double minConfidence) {
    const size_t n = std::min(features.size(), projection.cameras());
    // Keypoints are at work scale; the projection takes them as composed.
    const double toFull = projection.composeScale() / projection.workScale();
    std::vector<PairAgreement> agreements;
    // The matches form a square table with one row per feature set, so the index below steps by
    // features.size(), not by n, which can be smaller when there are fewer cameras.
    if (pairwise_matches.size() != features.size() * features.size()) return agreements;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const cv::detail::MatchesInfo& pair = pairwise_matches[i * features.size() + j];
            // The matcher zeroes the confidence of pairs it finds nearly all inliers for.
            const bool tooSimilar = pair.confidence == 0 && pair.num_inliers > 0;
            // With minConfidence 1, a pair of confidence 0.4 is dropped, while one of confidence 0
            // with 80 inliers is kept; confidence 0 without inliers is dropped as well.
            if (pair.H.empty() || (pair.confidence < minConfidence && !tooSimilar)) continue;
            std::vector<double> distances;
            for (size_t k = 0; k < pair.matches.size(); ++k) {
                // Outliers of the homography are left out. Matches past the end of the mask count
                // as inliers, so an empty mask keeps them all.
                if (k < pair.inliers_mask.size() && !pair.inliers_mask[k]) continue;
                const cv::DMatch& match = pair.matches[k];
                // queryIdx points into the keypoints of camera i and trainIdx into those of camera
                // j, following the pair's place in the table.
                const cv::Point2f a =
                    projection.project(i, features[i].keypoints[match.queryIdx].pt * toFull);
                const cv::Point2f b =
                    projection.project(j, features[j].keypoints[match.trainIdx].pt * toFull);
                distances.push_back(cv::norm(a - b));
            }
            if (distances.empty()) continue;
            // A full sort is not needed to find the middle element. For an even count this takes
            // the upper of the two middle values, the third smallest of four.
            std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
            agreements.push_back({i, j, static_cast<int>(distances.size()), distances[distances.size() / 2]});
        }
    return agreements;
}

LayoutVerdict judgeLayout(const PanoramaLayout& layout, cv::detail::WaveCorrectKind rigDirection,
                          const std::vector<PairAgreement>& agreements) {
    // This has to come first, because a degenerate layout carries no bounds or outlines for the
    // checks below to measure.
    if (!layout.degenerate.empty()) return {false, layout.degenerate};
    const bool horizontal = rigDirection != cv::detail::WAVE_CORRECT_VERT;
    const std::vector<cv::Mat> rasters = rasterise(layout);
    std::vector<double> areas;
    for (const cv::Mat& raster : rasters) areas.push_back(cv::countNonZero(raster));

    // The list is built before the loop starts, so all six checks run even when the first finds
    // something, and each must cope with layouts another one refuses. Their order only decides
    // which reason is reported.
    for (const std::string& reason :
         {stretchedCamera(layout), matchesApart(layout, agreements),
          coincidingCameras(layout, rasters, areas), neighboursApart(layout, rasters, areas),
          orderBroken(layout, horizontal), extentImplausible(layout, horizontal)})
        if (!reason.empty()) return {false, reason};
    return {};
}

std::string describeLayout(const PanoramaLayout& layout) {
    std::ostringstream text;
    text << layout.panorama.width << "x" << layout.panorama.height << " panorama:";
    for (size_t i = 0; i < layout.cameras.size(); ++i) {
        const cv::Rect& bounds = layout.cameras[i].bounds;
        // br() lies one past the last column, hence the - 1: bounds starting at 100 with width 50
        // read as columns 100 to 149.
        text << (i == 0 ? " " : ", ") << video(i) << " columns " << bounds.x << " to " << bounds.br().x - 1;
    }
    return text.str();
}

// Moves the footprints so that the top left corner of written becomes (0, 0). Nothing is clipped:
// with written starting at x = 40, a camera at x = 100 moves to 60 and one at x = 10 to -30.
// Bounds and outline must shift by the same amount to stay aligned.
PanoramaLayout inWrittenPart(const PanoramaLayout& layout, const cv::Rect& written) {
    PanoramaLayout part = layout;
    part.panorama = written.size();
    const cv::Point2f shift(static_cast<float>(written.x), static_cast<float>(written.y));
    for (CameraFootprint& camera : part.cameras) {
        camera.bounds -= written.tl();
        for (cv::Point2f& point : camera.outline) point -= shift;
    }
    return part;
}

std::string layoutJson(const PanoramaLayout& layout, int firstFrameSet,
                       const std::vector<int>& offsetFrames) {
    std::ostringstream json;
    json << "{\"firstFrameSet\": " << firstFrameSet << ", \"panorama\": {\"width\": " << layout.panorama.width
         << ", \"height\": " << layout.panorama.height << "}, \"cameras\": [";
    for (size_t i = 0; i < layout.cameras.size(); ++i) {
        const CameraFootprint& camera = layout.cameras[i];
        // Column and row ranges include both ends, as in describeLayout, and videos count from 1.
        json << (i == 0 ? "" : ", ") << "{\"video\": " << i + 1 << ", \"columns\": [" << camera.bounds.x
             << ", " << camera.bounds.br().x - 1 << "], \"rows\": [" << camera.bounds.y << ", "
             << camera.bounds.br().y - 1 << "], \"outline\": [";
        for (size_t k = 0; k < camera.outline.size(); ++k)
            json << (k == 0 ? "" : ", ") << "[" << cvRound(camera.outline[k].x) << ", "
                 << cvRound(camera.outline[k].y) << "]";
        // A camera without an entry in offsetFrames is written with offset 0, so the list may be
        // shorter than the cameras.
        json << "], \"offsetFrames\": " << (i < offsetFrames.size() ? offsetFrames[i] : 0) << "}";
    }
    json << "]}";
    return json.str();
}
