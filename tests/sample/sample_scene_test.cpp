/*
 * Checks a synthetic scene against the positions and homographies it reports about itself. Tests
 * build a SampleScene from options, ask it for panorama and camera frames, and compare the pixels
 * that change between frames with the reported subject box. The small helpers at the top map
 * points through homographies and measure image differences. Other tests run feature matching and
 * the differencing chain on the frames, to show that the scene is usable as their input. The last
 * one checks that unusable options are named in a message and refused by the constructor.
 */
#include "sample_scene.h"

#include <gtest/gtest.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <stdexcept>

#include "differencing_chain.h"

namespace {

using sample::SampleScene;
using sample::SceneOptions;

// Twelve frames keep the drawing short while the subject still crosses the whole panorama; the
// other options stay at their defaults, which some tests rely on, such as the 640 x 360 size.
SceneOptions smallScene() {
    SceneOptions options;
    options.frames = 12;
    return options;
}

cv::Point2d apply(const cv::Matx33d& h, cv::Point2d p) {
    const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1);
    // A homography gives homogeneous coordinates, so the result is divided by its third component;
    // without that, points would be wrong wherever the mapping has perspective.
    return cv::Point2d(q[0] / q[2], q[1] / q[2]);
}

cv::Rect2d boundsOf(const std::vector<cv::Point2d>& points) {
    // Starts from the first point, so the list must not be empty.
    double left = points[0].x, right = left, top = points[0].y, bottom = top;
    for (const cv::Point2d& p : points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    return cv::Rect2d(left, top, right - left, bottom - top);
}

bool identical(const cv::Mat& a, const cv::Mat& b) {
    // Size and type are compared first because cv::norm raises an error on images that don't
    // match; the order of the conditions keeps it from being called then.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Bounding box of the pixels that differ by more than `level` between two frames.
cv::Rect changedRegion(const cv::Mat& a, const cv::Mat& b, int level) {
    cv::Mat difference, grey, changed;
    cv::absdiff(a, b, difference);
    // The three channel differences are merged into one weighted grey value before the threshold,
    // so the level applies to that value and not to a single channel. When no pixel exceeds it,
    // the rectangle is empty.
    cv::cvtColor(difference, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, changed, level, 255, cv::THRESH_BINARY);
    return cv::boundingRect(changed);
}

TEST(SampleScene, SameOptionsGiveBitIdenticalFramesAndAnotherSeedAnotherScene) {
    const SceneOptions options = smallScene();
    const SampleScene first(options), second(options);
    // The first and the last frame are compared between two separate scene objects, so equality
    // can't come from a shared state.
    for (int frame : {0, options.frames - 1}) {
        EXPECT_TRUE(identical(first.panoramaFrame(frame), second.panoramaFrame(frame))) << frame;
        for (int camera = 0; camera < options.cameras; ++camera) {
            EXPECT_TRUE(identical(first.cameraFrame(camera, frame), second.cameraFrame(camera, frame)));
        }
    }
    SceneOptions reseeded = options;
    reseeded.seed = 2;
    const SampleScene other(reseeded);
    // The L1 norm sums over pixels and channels, so dividing by 640 * 360 * 3 gives the mean
    // change per channel value. More than 5 grey levels means a really different picture and not
    // just a few altered details.
    EXPECT_GT(cv::norm(first.panoramaFrame(0), other.panoramaFrame(0), cv::NORM_L1) / (640.0 * 360 * 3), 5.0);
}

TEST(SampleScene, FramesHaveTheRequestedSizesAndCameraNoiseChangesPerFrame) {
    SceneOptions options = smallScene();
    options.width = 800;
    options.height = 450;
    options.cameraWidth = 256;
    options.cameraHeight = 192;
    options.cameras = 4;
    const SampleScene scene(options);
    const cv::Mat panorama = scene.panoramaFrame(3);
    EXPECT_EQ(panorama.size(), cv::Size(800, 450));
    EXPECT_EQ(panorama.type(), CV_8UC3);
    for (int camera = 0; camera < 4; ++camera) {
        const cv::Mat view = scene.cameraFrame(camera, 3);
        EXPECT_EQ(view.size(), cv::Size(256, 192));
        EXPECT_EQ(view.type(), CV_8UC3);
    }
    // The static background corner of a camera differs only by noise of about 1.5 grey levels between frames.
    const cv::Rect corner(0, 0, 40, 40);
    cv::Mat a, b;
    scene.cameraFrame(0, 0)(corner).convertTo(a, CV_32F);
    scene.cameraFrame(0, 1)(corner).convertTo(b, CV_32F);
    // total() counts pixels and not channel values, hence the factor 3 under the root. The lower
    // limit below catches noise that is missing or repeated from frame to frame, the upper one a
    // background that moves.
    const double rms = cv::norm(a, b, cv::NORM_L2) / std::sqrt(static_cast<double>(a.total() * 3));
    EXPECT_GT(rms, 1.0);
    EXPECT_LT(rms, 4.0);
    // Frames and cameras count from 0, so the number of frames and camera 4 of 4 are the first
    // values out of range.
    EXPECT_THROW(scene.panoramaFrame(options.frames), std::out_of_range);
    EXPECT_THROW(scene.cameraFrame(4, 0), std::out_of_range);
}

TEST(SampleScene, SubjectCrossesThePanoramaWhereTheTruthSays) {
    const SceneOptions options = smallScene();
    const SampleScene scene(options);
    const cv::Rect2d first = scene.subjectBox(0), last = scene.subjectBox(options.frames - 1);
    // The box touches the left border on the first frame and the right border on the last, so the
    // subject is wholly in view at both ends of the crossing.
    EXPECT_NEAR(first.x, 0, 1);
    EXPECT_NEAR(last.br().x, options.width, 1);
    EXPECT_LT(cv::norm(scene.subjectInPanorama(0) - (first.tl() + first.br()) / 2), 1e-9);
    // Frame 0 against the last frame: the only change in the left half is the subject of frame 0.
    const cv::Rect leftHalf(0, 0, options.width / 2, options.height);
    // Level 0 lets even the faintest change count, so this also requires the background to be the
    // same in both frames. Cropping to the left half leaves out the subject of the last frame,
    // which stands at the right border.
    const cv::Rect changed =
        changedRegion(scene.panoramaFrame(0)(leftHalf), scene.panoramaFrame(options.frames - 1)(leftHalf), 0);
    // The box bounds the body's geometry; its anti-aliased edge may touch the next pixel.
    EXPECT_NEAR(changed.x, first.x, 2.5);
    EXPECT_NEAR(changed.y, first.y, 2.5);
    EXPECT_NEAR(changed.br().x, first.br().x, 2.5);
    EXPECT_NEAR(changed.br().y, first.br().y, 2.5);
}

TEST(SampleScene, SubjectInEachCameraIsTheHomographyImageOfItsPanoramaPosition) {
    SceneOptions options = smallScene();
    options.frames = 9;
    const SampleScene scene(options);
    for (int camera = 0; camera < options.cameras; ++camera) {
        const cv::Matx33d toPanorama = scene.cameraToPanorama(camera);
        int visibleFrames = 0;
        for (int frame = 0; frame < options.frames; ++frame) {
            cv::Point2d position;
            // The position is only used when the call returns true, so frames where this camera
            // doesn't see the subject are passed over.
            if (!scene.subjectInCamera(camera, frame, position)) continue;
            ++visibleFrames;
            EXPECT_LT(cv::norm(apply(toPanorama, position) - scene.subjectInPanorama(frame)), 1e-6);
            // Against a frame where the subject is far away, the change is the subject's box seen by the
            // camera (when wholly in view).
            const cv::Rect2d box = scene.subjectBox(frame);
            std::vector<cv::Point2d> corners;
            for (const cv::Point2d corner :
                 {box.tl(), cv::Point2d(box.br().x, box.y), box.br(), cv::Point2d(box.x, box.br().y)}) {
                // The truth is given in panorama coordinates, so the inverse homography takes the
                // corners into the camera. The box may become a slanted quadrilateral there, which
                // is why its bounds are taken next.
                corners.push_back(apply(toPanorama.inv(), corner));
            }
            const cv::Rect2d expected = boundsOf(corners);
            // A box cut by the left or right edge of the view would show a smaller changed region
            // than expected, so it is left out, with 2 pixels to spare.
            if (expected.x < 2 || expected.br().x > options.cameraWidth - 2) continue;
            // Takes the frame from the other end of the crossing. With 9 frames, frames 0 to 3 are
            // compared with frame 8 and frames 4 to 8 with frame 0.
            const int away = frame < options.frames / 2 ? options.frames - 1 : 0;
            // Camera frames carry noise that differs per frame, so the level of 25 lies well above
            // it; with 0, as used on the panorama, the region would spread over the view.
            const cv::Rect changed =
                changedRegion(scene.cameraFrame(camera, frame), scene.cameraFrame(camera, away), 25);
            const std::string where = "camera " + std::to_string(camera) + " frame " + std::to_string(frame);
            EXPECT_NEAR(changed.x, expected.x, 3) << where;
            EXPECT_NEAR(changed.y, expected.y, 3) << where;
            EXPECT_NEAR(changed.br().x, expected.br().x, 3) << where;
            EXPECT_NEAR(changed.br().y, expected.br().y, 3) << where;
        }
        // Without this, a camera that never reports the subject would pass, since the loop would
        // have checked nothing.
        EXPECT_GT(visibleFrames, 0) << "camera " << camera;
    }
}

TEST(SampleScene, NeighbouringCamerasOverlapByTheRequestedShareAndCoverThePanorama) {
    struct Case {
        int cameras;
        double overlap;
    };
    for (const Case& c : {Case{2, 0.3}, Case{3, 0.1}, Case{3, 0.5}, Case{4, 0.3}, Case{4, 0.8}}) {
        SceneOptions options = smallScene();
        options.cameras = c.cameras;
        options.overlap = c.overlap;
        const SampleScene scene(options);
        // Pixel coordinates run from 0 to size - 1, so those are the borders of a view.
        const auto inside = [&](cv::Point2d p) {
            return p.x >= 0 && p.y >= 0 && p.x <= options.cameraWidth - 1 && p.y <= options.cameraHeight - 1;
        };
        for (int camera = 0; camera + 1 < c.cameras; ++camera) {
            // Read from right to left: from this camera to the panorama, then by the inverse into
            // the next camera.
            const cv::Matx33d toNeighbour =
                scene.cameraToPanorama(camera + 1).inv() * scene.cameraToPanorama(camera);
            int shared = 0;
            // Counts the columns of the middle row that the neighbour sees too. At a width of 320
            // and an overlap of 0.3 that would be about 96 columns, give or take 16.
            for (int x = 0; x < options.cameraWidth; ++x) {
                shared += inside(apply(toNeighbour, cv::Point2d(x, (options.cameraHeight - 1) / 2.0)));
            }
            EXPECT_NEAR(static_cast<double>(shared) / options.cameraWidth, c.overlap, 0.05)
                << c.cameras << " cameras, overlap " << c.overlap << ", pair " << camera;
        }
        // Walks along the four borders together in 21 steps, corners included. Each point must
        // fall inside at least one camera's view.
        for (int i = 0; i <= 20; ++i) {
            const double t = i / 20.0;
            for (const cv::Point2d border : {cv::Point2d(t * (options.width - 1), 0),
                                             cv::Point2d(t * (options.width - 1), options.height - 1),
                                             cv::Point2d(0, t * (options.height - 1)),
                                             cv::Point2d(options.width - 1, t * (options.height - 1))}) {
                bool seen = false;
                for (int camera = 0; camera < c.cameras; ++camera) {
                    seen = seen || inside(apply(scene.cameraToPanorama(camera).inv(), border));
                }
                EXPECT_TRUE(seen) << "panorama border point " << border << " seen by no camera";
            }
        }
    }
}

TEST(SampleScene, CameraViewsAreRichInFeatures) {
    const SceneOptions options = smallScene();
    const SampleScene scene(options);
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(1000);
    for (int camera = 0; camera < options.cameras; ++camera) {
        std::vector<cv::KeyPoint> keypoints;
        orb->detect(scene.cameraFrame(camera, 0), keypoints);
        EXPECT_GT(keypoints.size(), 600u) << "camera " << camera;
        // Spread over the frame, not bunched on one structure: every third of the width has its share.
        int thirds[3] = {0, 0, 0};
        // The column decides the third: x = 150 in a view 320 wide gives 3 * 150 / 320 = 1.4, so
        // index 1. The limit of 2 keeps a point at the very right edge inside the array.
        for (const cv::KeyPoint& k : keypoints)
            ++thirds[std::min(2, static_cast<int>(3 * k.pt.x / options.cameraWidth))];
        // An even spread would give each third a share of 1/3; more than 1/8 is asked, so some
        // unevenness is allowed but no third may be nearly bare.
        for (int third : thirds)
            EXPECT_GT(third, static_cast<int>(keypoints.size()) / 8) << "camera " << camera;
    }
}

TEST(SampleScene, NeighbouringCameraViewsMatchUnderTheTrueHomography) {
    const SceneOptions options = smallScene();
    const SampleScene scene(options);
    const int n = options.cameras;
    std::vector<cv::detail::ImageFeatures> features(n);
    for (int camera = 0; camera < n; ++camera) {
        cv::detail::computeImageFeatures(cv::ORB::create(1500, 1.3f, 5), scene.cameraFrame(camera, 0),
                                         features[camera]);
        features[camera].img_idx = camera;
    }
    // Sets the state of OpenCV's random generator, so that steps drawing from it behave the same
    // on each run.
    cv::setRNGSeed(42);
    cv::detail::BestOf2NearestMatcher matcher(false, 0.3f);
    std::vector<cv::detail::MatchesInfo> pairs;
    matcher(features, pairs);
    // The matcher's homography works on coordinates relative to the image centre.
    const cv::Matx33d centre(1, 0, options.cameraWidth / 2.0, 0, 1, options.cameraHeight / 2.0, 0, 0, 1);
    for (int camera = 0; camera + 1 < n; ++camera) {
        // The matcher fills an n x n table row by row, with the first image as the row. For three
        // cameras, the pair of 1 and 2 is at 1 * 3 + 2 = 5.
        const cv::detail::MatchesInfo& pair = pairs[camera * n + camera + 1];
        EXPECT_GT(pair.confidence, 1.0) << "pair " << camera;
        // Ends the test here when no homography was found, because the conversion to a 3 x 3
        // matrix below needs one.
        ASSERT_FALSE(pair.H.empty()) << "pair " << camera;
        // Pixel coordinates are moved to the image centre, mapped, and moved back, so that the
        // result can be compared with the scene's own homography.
        const cv::Matx33d found = centre * cv::Matx33d(pair.H) * centre.inv();
        const cv::Matx33d truth = scene.cameraToPanorama(camera + 1).inv() * scene.cameraToPanorama(camera);
        for (double y : {0.25, 0.5, 0.75}) {
            // The overlap with the next camera lies at the right side of this view, and the point
            // is in its middle: with an overlap of 0.3 it is at 0.85 of the width. Two
            // homographies are compared by where they send such points, since their matrix entries
            // may differ by a common factor.
            const cv::Point2d inOverlap(options.cameraWidth * (1 - options.overlap / 2),
                                        options.cameraHeight * y);
            EXPECT_LT(cv::norm(apply(found, inOverlap) - apply(truth, inOverlap)), 3.0) << "pair " << camera;
        }
    }
}

TEST(SampleScene, SubjectIsDetectableByTheDefaultDifferencingChainOnMostFrames) {
    struct Case {
        int width, height, frames;
    };
    for (const Case& c : {Case{640, 360, 30}, Case{1280, 720, 40}}) {
        SceneOptions options;
        options.width = c.width;
        options.height = c.height;
        options.frames = c.frames;
        // The chain works on the panorama alone, so no camera views are needed.
        options.cameras = 0;
        const SampleScene scene(options);
        // Created once per scene and fed the frames in order, because the chain keeps its state
        // from one frame to the next.
        DifferencingChain chain(cv::Size(c.width, c.height));
        int detections = 0;
        for (int frame = 0; frame < c.frames; ++frame) {
            if (!chain.feed(scene.panoramaFrame(frame))) continue;
            // The first detection is cut by the initial search region's border; later ones follow the box.
            if (++detections == 1) continue;
            const cv::Rect2d truth = scene.subjectBox(frame);
            // The tolerance grows with the picture: 3% is about 19 pixels at a width of 640 and 38
            // at 1280.
            EXPECT_NEAR(chain.box().x + chain.box().width / 2.0, truth.x + truth.width / 2, 0.03 * c.width)
                << c.width << "x" << c.height << " frame " << frame;
            EXPECT_NEAR(chain.box().y, truth.y, 0.03 * c.height)
                << c.width << "x" << c.height << " frame " << frame;
        }
        // For 30 frames this asks for at least 24 detections, as 0.85 * 28 = 23.8, and for 40
        // frames at least 33. The first detection counts here although its position isn't checked.
        EXPECT_GE(detections, 0.85 * (c.frames - 2)) << c.width << "x" << c.height;
    }
}

SceneOptions walkerScene(sample::SubjectPath path, double speed) {
    SceneOptions options;
    options.subject = sample::SubjectKind::Walker;
    options.path = path;
    // In panorama pixels per second: the path test divides it by the frame rate to get the longest
    // step between two frames.
    options.subjectSpeed = speed;
    options.frames = 150;
    options.cameras = 0;
    return options;
}

TEST(SampleScene, WalkerCoversTheRequestedShareWhereTheTruthSaysAndSwingsItsLegs) {
    for (double percent : {0.5, 4.0, 8.0}) {
        SceneOptions options = walkerScene(sample::SubjectPath::BackAndForth, 200);
        options.subjectAreaPercent = percent;
        options.frames = 40;
        const SampleScene scene(options);
        const cv::Rect2d box = scene.subjectBox(3);
        // The share is that of the box and not of the drawn figure; 4% of 640 x 360 is a box of
        // 9216 square pixels.
        EXPECT_NEAR(box.area() / (options.width * options.height), percent / 100, 1e-9);
        // Against a frame where the walker is elsewhere, the change is the figure: head to soles within
        // the box, the body centred on it; the striding feet may reach past its sides.
        const int away = 39;
        // If the two boxes overlapped, the figures would partly hide each other's change and the
        // measured region would mean nothing, so the test ends here.
        ASSERT_FALSE((scene.subjectBox(away) & box).area() > 0) << percent;
        const cv::Rect changed =
            changedRegion(scene.panoramaFrame(3)(cv::Rect(0, 0, options.width / 2, options.height)),
                          scene.panoramaFrame(away)(cv::Rect(0, 0, options.width / 2, options.height)), 0);
        EXPECT_NEAR(changed.y, box.y, 2.5) << percent;
        EXPECT_NEAR(changed.br().y, box.br().y, 2.5) << percent;
        // The tolerance is taken from the height because the stride, which moves the middle of the
        // region, grows with the length of the legs.
        EXPECT_NEAR(changed.x + changed.width / 2.0, box.x + box.width / 2, 0.1 * box.height) << percent;
        EXPECT_LT(changed.width, 1.8 * box.width) << percent;
        // No two nearby frames show the same figure: the legs move even where the box barely does.
        EXPECT_GT(cv::norm(scene.panoramaFrame(3), scene.panoramaFrame(6), cv::NORM_L1), 0) << percent;
    }
}

TEST(SampleScene, WalkerFollowsItsPathAtItsSpeed) {
    struct Case {
        sample::SubjectPath path;
        bool startsOutside, turns, stops, leavesAndReturns;
    };
    const Case cases[] = {
        {sample::SubjectPath::Crossing, true, false, false, false},
        {sample::SubjectPath::BackAndForth, false, true, false, false},
        {sample::SubjectPath::StopAndGo, false, true, true, false},
        {sample::SubjectPath::LeaveAndReturn, false, true, false, true},
    };
    for (const Case& c : cases) {
        const double speed = 300;
        const SceneOptions options = walkerScene(c.path, speed);
        const SampleScene scene(options);
        const double step = speed / options.fps;
        int turns = 0, stops = 0, outside = 0, direction = 0;
        bool backAfterLeaving = false;
        for (int frame = 1; frame < options.frames; ++frame) {
            const double dx = scene.subjectInPanorama(frame).x - scene.subjectInPanorama(frame - 1).x;
            const std::string where =
                "path " + std::to_string(static_cast<int>(c.path)) + " frame " + std::to_string(frame);
            // A step may be shorter than the speed allows, for example when the walker turns
            // between two frames, but not longer.
            EXPECT_LE(std::abs(dx), step + 1e-6) << where;
            if (std::abs(dx) < 1e-9) ++stops;
            // A standstill keeps the previous direction, so stopping and going on the same way
            // isn't counted as a turn. Until the first movement the direction is 0, and setting it
            // then isn't a turn either.
            const int now = dx > 0 ? 1 : dx < 0 ? -1 : direction;
            if (direction != 0 && now != direction) ++turns;
            direction = now;
            const cv::Rect2d box = scene.subjectBox(frame);
            const bool inView = box.br().x > 0 && box.x < options.width;
            if (!inView) ++outside;
            // Asks for the walker to be wholly in view after a frame wholly outside. A walker that
            // is only partly outside doesn't count as outside, which is what keeps an entrance at
            // the border from being taken for a return.
            if (outside > 0 && box.x >= 0 && box.br().x <= options.width) backAfterLeaving = true;
        }
        const cv::Rect2d first = scene.subjectBox(0);
        EXPECT_EQ(first.x < 0, c.startsOutside) << static_cast<int>(c.path);
        EXPECT_EQ(turns > 0, c.turns) << static_cast<int>(c.path);
        EXPECT_EQ(stops > 0, c.stops) << static_cast<int>(c.path);
        EXPECT_EQ(outside > 0 && backAfterLeaving, c.leavesAndReturns) << static_cast<int>(c.path);
    }
}

// Mean absolute change between two frames inside a region, grey levels.
double meanChange(const cv::Mat& a, const cv::Mat& b, const cv::Rect& region) {
    // The norm adds up the three channels, so the area is multiplied by 3 to get a mean per value.
    // The region must lie inside both frames.
    return cv::norm(a(region), b(region), cv::NORM_L1) / (region.area() * 3.0);
}

TEST(SampleScene, DistractorsMoveTheBackgroundInPanoramaAndCamerasAlike) {
    // A walker entering at the left stays left of x = 100 on these frames, clear of the regions compared.
    SceneOptions options = walkerScene(sample::SubjectPath::Crossing, 250);
    options.frames = 10;
    options.cameras = 2;
    const SampleScene still(options);
    const cv::Rect water(250, 210, 110, 50), foliage(420, 190, 180, 60), sky(0, 0, 640, 60);
    struct Case {
        void (*enable)(SceneOptions&);
        cv::Rect moving;
    };
    const Case cases[] = {
        {[](SceneOptions& o) { o.water = true; }, water},
        {[](SceneOptions& o) { o.foliage = true; }, foliage},
        {[](SceneOptions& o) { o.drift = true; }, sky},
        {[](SceneOptions& o) { o.noise = 8; }, sky},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so just one distractor is on at a time.
        SceneOptions changed = options;
        c.enable(changed);
        const SampleScene scene(changed);
        // The region has to be still without the distractor; otherwise the change measured next
        // could come from something else.
        EXPECT_LT(meanChange(still.panoramaFrame(4), still.panoramaFrame(9), c.moving), 0.01);
        EXPECT_GT(meanChange(scene.panoramaFrame(4), scene.panoramaFrame(9), c.moving), 1.0) << c.moving;
        const cv::Rect cameraSky(0, 0, 320, 30);
        const double cameraChange = meanChange(scene.cameraFrame(0, 4), scene.cameraFrame(0, 9), cameraSky);
        // Camera frames change by their own noise even in the still scene, so that change is the
        // baseline to exceed. The comparison is made just for drift and noise, the two cases whose
        // region is the sky this camera strip looks at.
        const double stillChange = meanChange(still.cameraFrame(0, 4), still.cameraFrame(0, 9), cameraSky);
        if (c.moving == sky) {
            EXPECT_GT(cameraChange, stillChange + 1.0) << c.moving;
        }
    }
    // The passer-by is drawn as well, away from the followed subject.
    SceneOptions crowded = options;
    crowded.passerBy = true;
    const SampleScene withPasserBy(crowded);
    EXPECT_GT(cv::norm(withPasserBy.panoramaFrame(4), still.panoramaFrame(4), cv::NORM_L1), 0);
    // The reported box must stay with the followed subject, whoever else is drawn.
    EXPECT_EQ(withPasserBy.subjectBox(4), still.subjectBox(4));
}

TEST(SampleScene, RejectsUnusableOptionsNamingTheValue) {
    struct Case {
        void (*change)(SceneOptions&);
        const char* named;
    };
    // Rows that test a walker or team option also set the subject, since on the default subject
    // the message would be "walker only" or "team only" instead of the option's own limit.
    const Case cases[] = {
        {[](SceneOptions& o) { o.frames = 0; }, "--frames"},
        {[](SceneOptions& o) { o.fps = 0; }, "--fps"},
        {[](SceneOptions& o) { o.width = 100; }, "--width"},
        {[](SceneOptions& o) { o.height = 361; }, "--height"},
        {[](SceneOptions& o) { o.cameras = 1; }, "--cameras"},
        {[](SceneOptions& o) { o.cameras = 5; }, "--cameras"},
        {[](SceneOptions& o) { o.cameraWidth = 32; }, "--camera-width"},
        {[](SceneOptions& o) { o.cameraHeight = 241; }, "--camera-height"},
        {[](SceneOptions& o) { o.overlap = 0; }, "--overlap"},
        {[](SceneOptions& o) { o.overlap = 0.9; }, "--overlap"},
        {[](SceneOptions& o) { o.path = sample::SubjectPath::StopAndGo; }, "walker only"},
        {[](SceneOptions& o) { o.subjectSpeed = 300; }, "walker only"},
        {[](SceneOptions& o) { o.subject = sample::SubjectKind::Walker, o.subjectAreaPercent = 0.4; },
         "--subject-area"},
        {[](SceneOptions& o) { o.subject = sample::SubjectKind::Walker, o.subjectSpeed = 1001; },
         "--subject-speed"},
        // 8% of a 2000 x 160 panorama needs a walker taller than the panorama.
        {[](SceneOptions& o) {
             // The area asked for is 25600 square pixels. In the proportions of the 640 x 360 case
             // below, 215 tall and about 86 wide, that needs a height of about 253, against the
             // 160 there are.
             o.subject = sample::SubjectKind::Walker, o.subjectAreaPercent = 8, o.width = 2000,
             o.height = 160;
         },
         "--subject-area"},
        {[](SceneOptions& o) { o.noise = 41; }, "--noise"},
        {[](SceneOptions& o) { o.subjectRow = sample::SubjectRow::High; }, "walker only"},
        // 8% of a 640 x 360 panorama is a walker 215 pixels tall, taller than the high row leaves room for.
        {[](SceneOptions& o) {
             o.subject = sample::SubjectKind::Walker, o.subjectAreaPercent = 8,
             o.subjectRow = sample::SubjectRow::High;
         },
         "--subject-row"},
        {[](SceneOptions& o) { o.ball = true; }, "--subject team only"},
        {[](SceneOptions& o) { o.subject = sample::SubjectKind::Team, o.water = true; }, "--subject team"},
        {[](SceneOptions& o) {
             o.subject = sample::SubjectKind::Team, o.path = sample::SubjectPath::StopAndGo;
         },
         "walker only"},
        {[](SceneOptions& o) { o.subject = sample::SubjectKind::Team, o.players = 23; }, "--players"},
        {[](SceneOptions& o) { o.subject = sample::SubjectKind::Team, o.playerAreaPercent = 5; },
         "--player-area"},
        {[](SceneOptions& o) { o.rigFieldOfView = 151; }, "--rig-fov"},
    };
    for (const Case& c : cases) {
        SceneOptions options;
        c.change(options);
        const std::string message = sample::checkSceneOptions(options);
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        // The braces matter: with parentheses the statement would declare a new variable named
        // options instead of building a scene from the changed ones.
        EXPECT_THROW(SampleScene{options}, std::invalid_argument) << c.named;
    }
    SceneOptions noCameras;
    noCameras.cameras = 0;
    noCameras.overlap = 5;  // irrelevant without cameras
    EXPECT_EQ(sample::checkSceneOptions(noCameras), "");
}

}  // namespace
