// Our SURF (stitching defaults) against OpenCV's SIFT on one 1280x720 frame: detectAndCompute time and the
// share of correct ratio-test matches between the frame and a view of it under a known homography.
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "stitching/surf/Surf.h"
#include "surf_frame.h"

namespace {

constexpr int kRuns = 9;
constexpr float kRatio = 0.7f;
constexpr double kCorrectWithinPx = 3.0;
const cv::Size kFrameSize(1280, 720);

struct Result {
    double medianMs = 0;
    size_t keypoints = 0;
    int matches = 0;
    double correctShare = 0;
};

double medianMs(const cv::Ptr<cv::Feature2D>& detector, const cv::Mat& frame, size_t& keypointCount) {
    std::vector<double> times;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    detector->detectAndCompute(frame, cv::noArray(), keypoints, descriptors);  // warm-up
    for (int run = 0; run < kRuns; ++run) {
        const int64 start = cv::getTickCount();
        detector->detectAndCompute(frame, cv::noArray(), keypoints, descriptors);
        times.push_back((cv::getTickCount() - start) * 1000.0 / cv::getTickFrequency());
    }
    keypointCount = keypoints.size();
    std::nth_element(times.begin(), times.begin() + kRuns / 2, times.end());
    return times[kRuns / 2];
}

cv::Point2f mapped(const cv::Matx33d& h, cv::Point2f p) {
    const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1);
    return {static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2])};
}

double correctShare(const cv::Ptr<cv::Feature2D>& detector, const cv::Mat& frame, const cv::Mat& view,
                    const cv::Matx33d& frameToView, int& accepted) {
    std::vector<cv::KeyPoint> kf, kv;
    cv::Mat df, dv;
    detector->detectAndCompute(frame, cv::noArray(), kf, df);
    detector->detectAndCompute(view, cv::noArray(), kv, dv);
    std::vector<std::vector<cv::DMatch>> knn;
    cv::BFMatcher(cv::NORM_L2).knnMatch(df, dv, knn, 2);
    int correct = 0;
    accepted = 0;
    for (const auto& pair : knn) {
        if (pair.size() < 2 || !(pair[0].distance < kRatio * pair[1].distance)) continue;
        ++accepted;
        if (cv::norm(mapped(frameToView, kf[pair[0].queryIdx].pt) - kv[pair[0].trainIdx].pt) < kCorrectWithinPx)
            ++correct;
    }
    return accepted ? double(correct) / accepted : 0.0;
}

Result measure(const cv::Ptr<cv::Feature2D>& detector, const cv::Mat& frame, const cv::Mat& view,
               const cv::Matx33d& frameToView) {
    Result r;
    r.medianMs = medianMs(detector, frame, r.keypoints);
    r.correctShare = correctShare(detector, frame, view, frameToView, r.matches);
    return r;
}

// Rotation by 15 degrees and scaling by 0.85 about the frame centre, then a mild perspective tilt.
cv::Matx33d viewHomography() {
    const cv::Point2f centre(kFrameSize.width * 0.5f, kFrameSize.height * 0.5f);
    const cv::Mat a = cv::getRotationMatrix2D(centre, 15.0, 0.85);
    const cv::Matx33d similarity(a.at<double>(0, 0), a.at<double>(0, 1), a.at<double>(0, 2), a.at<double>(1, 0),
                                 a.at<double>(1, 1), a.at<double>(1, 2), 0, 0, 1);
    const cv::Matx33d tilt(1, 0, 0, 0, 1, 0, 5e-5, 0, 1);
    return tilt * similarity;
}

}  // namespace

int main() {
    const cv::Mat frame = surfbench::syntheticFrame(kFrameSize);
    const cv::Matx33d h = viewHomography();
    cv::Mat view;
    cv::warpPerspective(frame, view, h, kFrameSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT);

    std::printf("conditions: %dx%d synthetic BGR frame, %u hardware threads, OpenCV threads %d, median of %d runs\n",
                kFrameSize.width, kFrameSize.height, std::thread::hardware_concurrency(), cv::getNumThreads(),
                kRuns);
    std::printf("conditions: view = rotate 15 deg, scale 0.85, perspective 5e-5; ratio test %.2f; correct within %.0f px\n",
                kRatio, kCorrectWithinPx);
    const Result surf = measure(Surf::create(300, 3, 4, true, false, 3, 4), frame, view, h);
    const Result sift = measure(cv::SIFT::create(), frame, view, h);
    std::printf("surf (300, 3 octaves, 4 layers, 128 floats): %8.1f ms  %6zu keypoints  %5d matches  %.3f correct\n",
                surf.medianMs, surf.keypoints, surf.matches, surf.correctShare);
    std::printf("sift (OpenCV defaults):                       %8.1f ms  %6zu keypoints  %5d matches  %.3f correct\n",
                sift.medianMs, sift.keypoints, sift.matches, sift.correctShare);
    std::printf("time ratio surf / sift: %.2f (floor: below 1.00)\n", surf.medianMs / sift.medianMs);
    std::printf("correct share surf - sift: %+.3f (floor: at least 0)\n", surf.correctShare - sift.correctShare);
    const bool met = surf.medianMs < sift.medianMs && surf.correctShare >= sift.correctShare;
    std::printf("goal %s\n", met ? "met" : "NOT met");
    return 0;
}
