#include "stitching/feature_matching.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <opencv2/core/utility.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <thread>
#include <utility>

namespace {
constexpr int kMinMatchesForHomography = 6;
constexpr int kMinInliersForRefinement = 6;
// The matcher's approximate nearest-neighbour search draws on the calling thread's random generator; a fixed
// seed makes a calibration repeat exactly for the same frames.
constexpr int kMatcherSeed = 42;

// The matcher's confidence of a pair, before its rule for views it finds too similar.
double matchConfidence(const cv::detail::MatchesInfo& pair) {
    return pair.num_inliers / (8 + 0.3 * pair.matches.size());
}

// Share of the two frames' union that both cover, with the source frame carried onto the destination by
// the pair's homography: 1 for two views of the same thing.
double coincidence(const cv::Matx33d& sourceToDestination, cv::Size source, cv::Size destination) {
    const std::vector<cv::Point2d> corners{{0, 0},
                                           {double(source.width), 0},
                                           {double(source.width), double(source.height)},
                                           {0, double(source.height)}};
    std::vector<cv::Point2d> carried;
    cv::perspectiveTransform(corners, carried, sourceToDestination);
    std::vector<cv::Point2f> outline(carried.begin(), carried.end());
    if (!cv::isContourConvex(outline)) return 0;
    const std::vector<cv::Point2f> frame{{0, 0},
                                         {float(destination.width), 0},
                                         {float(destination.width), float(destination.height)},
                                         {0, float(destination.height)}};
    std::vector<cv::Point2f> common;
    const double both = cv::intersectConvexConvex(outline, frame, common);
    const double either = cv::contourArea(outline) + destination.area() - both;
    return either > 0 ? both / either : 0;
}

// The matcher zeroes the confidence of a pair whose matches are nearly all inliers, meaning two views of
// the same thing that add nothing to the rig. Views that merely overlap give such matches too when the
// finder is rich and the overlap undistorted (windows shifted side by side, SURF): zeroing them leaves
// refinement without the pairs that hold the rig together, and the cameras stack up. Such a pair gets its
// confidence back unless its homography really lays one view onto the other.
void restoreOverlappingPairs(const std::vector<cv::detail::ImageFeatures>& features,
                             std::vector<cv::detail::MatchesInfo>& pairwise_matches) {
    constexpr double kSameView = 0.8;
    for (cv::detail::MatchesInfo& pair : pairwise_matches) {
        if (pair.src_img_idx < 0 || pair.confidence != 0 || pair.H.empty() || pair.num_inliers == 0) continue;
        const double share = coincidence(cv::Matx33d(pair.H), features[pair.src_img_idx].img_size,
                                         features[pair.dst_img_idx].img_size);
        if (share < kSameView) pair.confidence = matchConfidence(pair);
    }
}

// Parts each direction's queries are split into.
constexpr int kSearchParts = 4;

// The library's pairwise nearest-neighbour matching with a ratio test, in both directions, the second on a
// thread of its own once the first has built its index.
class BothDirectionsAtOnce : public cv::detail::FeaturesMatcher {
  public:
    explicit BothDirectionsAtOnce(float match_conf) : FeaturesMatcher(true), match_conf(match_conf) {}

  protected:
    void match(const cv::detail::ImageFeatures& features1, const cv::detail::ImageFeatures& features2,
               cv::detail::MatchesInfo& matches_info) override {
        CV_Assert(features1.descriptors.type() == features2.descriptors.type());
        CV_Assert(features2.descriptors.depth() == CV_8U || features2.descriptors.depth() == CV_32F);
        matches_info.matches.clear();

        // Building an index draws on the thread's random generator; searching it does not.
        cv::Ptr<cv::DescriptorMatcher> forward = indexOf(features2);
        const uint64 afterForwardIndex = cv::theRNG().state;
        std::vector<std::vector<cv::DMatch>> backwardMatches;
        std::exception_ptr backwardFailure;
        std::thread backward([&] {
            try {
                cv::theRNG() = cv::RNG(afterForwardIndex);
                searchInParts(indexOf(features1), features2.descriptors, backwardMatches);
            } catch (...) {
                backwardFailure = std::current_exception();
            }
        });
        std::vector<std::vector<cv::DMatch>> forwardMatches;
        try {
            searchInParts(forward, features1.descriptors, forwardMatches);
        } catch (...) {
            backward.join();
            throw;
        }
        backward.join();
        if (backwardFailure) std::rethrow_exception(backwardFailure);

        std::set<std::pair<int, int>> found;
        for (const std::vector<cv::DMatch>& nearest : forwardMatches) {
            if (nearest.size() < 2 || !(nearest[0].distance < (1.f - match_conf) * nearest[1].distance))
                continue;
            matches_info.matches.push_back(nearest[0]);
            found.insert({nearest[0].queryIdx, nearest[0].trainIdx});
        }
        for (const std::vector<cv::DMatch>& nearest : backwardMatches) {
            if (nearest.size() < 2 || !(nearest[0].distance < (1.f - match_conf) * nearest[1].distance))
                continue;
            if (found.count({nearest[0].trainIdx, nearest[0].queryIdx}) == 0)
                matches_info.matches.push_back(
                    cv::DMatch(nearest[0].trainIdx, nearest[0].queryIdx, nearest[0].distance));
        }
    }

  private:
    // Each query's two nearest neighbours are searched on their own, so the queries are split into parts
    // searched side by side.
    static void searchInParts(const cv::Ptr<cv::DescriptorMatcher>& trained, const cv::UMat& queries,
                              std::vector<std::vector<cv::DMatch>>& nearest) {
        const int parts = std::max(1, std::min(kSearchParts, queries.rows));
        std::vector<std::vector<std::vector<cv::DMatch>>> found(parts);
        std::vector<std::exception_ptr> failures(parts);
        std::vector<std::thread> searching;
        for (int part = 0; part < parts; ++part)
            searching.emplace_back([&, part] {
                try {
                    const int first = queries.rows * part / parts, end = queries.rows * (part + 1) / parts;
                    trained->knnMatch(queries.rowRange(first, end), found[part], 2);
                    for (std::vector<cv::DMatch>& candidates : found[part])
                        for (cv::DMatch& candidate : candidates) candidate.queryIdx += first;
                } catch (...) {
                    failures[part] = std::current_exception();
                }
            });
        for (std::thread& thread : searching) thread.join();
        for (const std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);
        nearest.clear();
        for (std::vector<std::vector<cv::DMatch>>& part : found)
            for (std::vector<cv::DMatch>& candidates : part) nearest.push_back(std::move(candidates));
    }

    // A matcher trained on `train`'s descriptors, with the library's index for their kind.
    static cv::Ptr<cv::DescriptorMatcher> indexOf(const cv::detail::ImageFeatures& train) {
        cv::Ptr<cv::flann::IndexParams> indexParams = cv::makePtr<cv::flann::KDTreeIndexParams>();
        cv::Ptr<cv::flann::SearchParams> searchParams = cv::makePtr<cv::flann::SearchParams>();
        if (train.descriptors.depth() == CV_8U) {
            indexParams->setAlgorithm(cvflann::FLANN_INDEX_LSH);
            searchParams->setAlgorithm(cvflann::FLANN_INDEX_LSH);
        }
        cv::Ptr<cv::DescriptorMatcher> matcher =
            cv::makePtr<cv::FlannBasedMatcher>(indexParams, searchParams);
        matcher->add(train.descriptors);
        matcher->train();
        return matcher;
    }

    float match_conf;
};

}  // namespace

BothDirectionsMatcher::BothDirectionsMatcher(bool try_gpu, float match_conf, int num_matches_thresh1,
                                             int num_matches_thresh2)
    : BestOf2NearestMatcher(try_gpu, match_conf, num_matches_thresh1, num_matches_thresh2) {
    // A graphics card's matcher is the library's own.
    if (!try_gpu) impl_ = cv::makePtr<BothDirectionsAtOnce>(match_conf);
}

FeatureMatching::FeatureMatching(bool try_gpu, float match_confidence)
    : matcher(try_gpu, match_confidence, kMinMatchesForHomography, kMinInliersForRefinement) {}

int FeatureMatching::feature_matching(std::vector<cv::detail::ImageFeatures>& features,
                                      std::vector<cv::detail::MatchesInfo>& pairwise_matches) {
    if (features.empty()) {
        std::cout << "Feature matching needs the features of at least one frame." << std::endl;
        return kStageRefused;
    }
    cv::setRNGSeed(kMatcherSeed);
    matcher(features, pairwise_matches, cv::UMat());
    matcher.collectGarbage();
    restoreOverlappingPairs(features, pairwise_matches);
    return kStageOk;
}

void keepOnlyInputNeighbours(std::vector<cv::detail::MatchesInfo>& pairwise_matches, size_t videos) {
    if (pairwise_matches.size() != videos * videos) return;
    for (size_t i = 0; i < videos; ++i)
        for (size_t j = 0; j < videos; ++j)
            if (i + 1 != j && j + 1 != i) pairwise_matches[i * videos + j] = cv::detail::MatchesInfo();
}
