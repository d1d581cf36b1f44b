// Our SURF (stitching defaults) against OpenCV's SIFT on 1280x720 camera frames of the sample scene:
// detectAndCompute time, and the share of correct ratio-test matches for two known homographies (the
// rig's own between neighbouring cameras, and a rotated, scaled and tilted copy of one frame).
#include <algorithm>
#include <cstdio>
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "match_share.h"
#include "sample_scene.h"
#include "stitching/surf/Surf.h"

namespace {

using surftest::MatchShare;

// --short (640x360 frames, one run) only shows that the benchmark still runs.
int RUNS = 9;
constexpr float kRatio = 0.7f;
constexpr double kCorrectWithinPx = 3.0;
// Not constants, because main lowers them for --short. The scene options and rotatedViewHomography
// read them later, so the change has to come first.
int FRAME_WIDTH = 1280, FRAME_HEIGHT = 720;

// Holds either algorithm behind OpenCV's common Feature2D interface, so a single loop can time and
// match both in the same way.
struct Detector {
    std::string name;
    cv::Ptr<cv::Feature2D> features;
};

// RUNS must be at least 1, or the median index would point past the end of an empty vector. The
// keypoint count handed back is that of the last run.
double medianMs(const cv::Ptr<cv::Feature2D>& detector, const cv::Mat& frame, size_t& keypointCount) {
    std::vector<double> times;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    detector->detectAndCompute(frame, cv::noArray(), keypoints, descriptors);  // warm-up
    for (int run = 0; run < RUNS; ++run) {
        const int64 start = cv::getTickCount();
        detector->detectAndCompute(frame, cv::noArray(), keypoints, descriptors);
        // Tick frequency is in ticks per second, so the factor 1000.0 gives milliseconds and also
        // makes the division floating point.
        times.push_back((cv::getTickCount() - start) * 1000.0 / cv::getTickFrequency());
    }
    keypointCount = keypoints.size();
    // Only the middle element has to be in its sorted place: index 4 of 9 runs, or index 0 of a
    // single run.
    std::nth_element(times.begin(), times.begin() + RUNS / 2, times.end());
    return times[RUNS / 2];
}

// Rotation by 15 degrees and scaling by 0.85 about the frame centre, then a mild perspective tilt.
cv::Matx33d rotatedViewHomography() {
    // OpenCV returns a 2x3 matrix of doubles, hence at<double> below.
    const cv::Mat a =
        cv::getRotationMatrix2D(cv::Point2f(FRAME_WIDTH * 0.5f, FRAME_HEIGHT * 0.5f), 15.0, 0.85);
    // The added row 0, 0, 1 makes the 2x3 matrix a 3x3 homography that can be multiplied with the
    // tilt.
    const cv::Matx33d similarity(a.at<double>(0, 0), a.at<double>(0, 1), a.at<double>(0, 2),
                                 a.at<double>(1, 0), a.at<double>(1, 1), a.at<double>(1, 2), 0, 0, 1);
    // The tilt stands on the left, so it acts after the rotation and scaling. It divides each
    // point by 1 + 5e-5 * x: at x = 1280 the divisor is 1.064, which moves x to about 1203.
    return cv::Matx33d(1, 0, 0, 0, 1, 0, 5e-5, 0, 1) * similarity;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to run before the scene and the homography are built, since both take their size from
    // these globals. Only the first argument is looked at.
    if (argc > 1 && std::string(argv[1]) == "--short") {
        RUNS = 1;
        FRAME_WIDTH = 640;
        FRAME_HEIGHT = 360;
    }
    sample::SceneOptions options;
    options.width = 2 * FRAME_WIDTH;
    options.height = FRAME_HEIGHT;
    options.frames = 1;
    options.cameras = 3;
    options.cameraWidth = FRAME_WIDTH;
    options.cameraHeight = FRAME_HEIGHT;
    const sample::SampleScene scene(options);
    const cv::Mat left = scene.cameraFrame(0, 0), centre = scene.cameraFrame(1, 0);
    // Read from right to left: a pixel of camera 0 goes to the panorama, then from there to a
    // pixel of camera 1.
    const cv::Matx33d leftToCentre = scene.rig().panoramaToCamera(1) * scene.cameraToPanorama(0);
    const cv::Matx33d toRotated = rotatedViewHomography();
    cv::Mat rotated;
    // warpPerspective takes the map from source to destination here, so the matrix that makes the
    // image is also the exact truth for its matches. The output keeps the input's size: content
    // turned outside is cut off, and uncovered corners are black.
    cv::warpPerspective(centre, rotated, toRotated, centre.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);

    // Remembered before the loop, which switches to one thread and needs this value to switch
    // back.
    const int threads = cv::getNumThreads();
    std::printf(
        "conditions: sample scene (seed %u), camera frames %dx%d BGR, %u hardware threads, median of %d "
        "runs\n",
        options.seed, FRAME_WIDTH, FRAME_HEIGHT, std::thread::hardware_concurrency(), RUNS);
    std::printf(
        "conditions: ratio test %.2f, correct = within %.0f px of the true position; pairs: neighbouring "
        "cameras (overlap %.1f), centre camera vs rotate 15 deg / scale 0.85 / tilt 5e-5\n",
        kRatio, kCorrectWithinPx, options.overlap);
    // The order matters: index 0 is surf and index 1 is sift in every ratio, difference and goal
    // below.
    const Detector detectors[] = {
        {"surf (300, 3 octaves, 4 layers, 128 floats)", Surf::create(300, 3, 4, true, false, 3, 4)},
        {"sift (OpenCV defaults)", cv::SIFT::create()}};
    // First index is the detector; second is 0 for all threads and 1 for a single thread.
    double ms[2][2] = {};
    MatchShare cameraPair[2], rotatedPair[2];
    for (int d = 0; d < 2; ++d) {
        size_t keypoints = 0;
        cv::setNumThreads(threads);
        ms[d][0] = medianMs(detectors[d].features, centre, keypoints);
        cv::setNumThreads(1);
        // Overwrites the count from the timing above, so the printed keypoints are those of the
        // single-threaded run.
        ms[d][1] = medianMs(detectors[d].features, centre, keypoints);
        // Restored so that the matching below does not run under the single-thread limit.
        cv::setNumThreads(threads);
        cameraPair[d] = surftest::ratioTestMatchShare(detectors[d].features, left, centre, leftToCentre,
                                                      kRatio, kCorrectWithinPx);
        rotatedPair[d] = surftest::ratioTestMatchShare(detectors[d].features, centre, rotated, toRotated,
                                                       kRatio, kCorrectWithinPx);
        std::printf(
            "%-44s %7.1f ms (%d threads) %7.1f ms (1 thread) %6zu keypoints | camera pair %.3f (%d of %d) | "
            "rotated view %.3f (%d of %d)\n",
            detectors[d].name.c_str(), ms[d][0], threads, ms[d][1], keypoints, cameraPair[d].share(),
            cameraPair[d].correct, cameraPair[d].accepted, rotatedPair[d].share(), rotatedPair[d].correct,
            rotatedPair[d].accepted);
    }
    // Surf's time is the numerator, so 0.50 would mean it takes half as long as sift.
    std::printf("time surf / sift: %.2f with %d threads, %.2f with 1 thread (floor: below 1.00)\n",
                ms[0][0] / ms[1][0], threads, ms[0][1] / ms[1][1]);
    std::printf("correct share surf - sift: camera pair %+.3f, rotated view %+.3f (floor: at least 0)\n",
                cameraPair[0].share() - cameraPair[1].share(),
                rotatedPair[0].share() - rotatedPair[1].share());
    // The share is the goal; the count shows how much a matcher has to work with (both use one ratio).
    std::printf("correct matches surf / sift: camera pair %.2f, rotated view %.2f (no floor)\n",
                double(cameraPair[0].correct) / std::max(1, cameraPair[1].correct),
                double(rotatedPair[0].correct) / std::max(1, rotatedPair[1].correct));
    // Surf must be strictly faster in both thread settings, whereas an equal share is enough for
    // the goal below.
    const bool faster = ms[0][0] < ms[1][0] && ms[0][1] < ms[1][1];
    const bool asCorrect =
        cameraPair[0].share() >= cameraPair[1].share() && rotatedPair[0].share() >= rotatedPair[1].share();
    std::printf("goal: faster %s, correct share at least as good %s\n", faster ? "met" : "NOT met",
                asCorrect ? "met" : "NOT met");
    // A missed goal is only printed and does not change the exit status.
    return 0;
}
