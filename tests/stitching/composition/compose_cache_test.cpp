// The cached composition path must give, bit for bit, what the straightforward path gives: the warper's own
// warp of every frame, and of an all-valid mask, cut by the dilated and upscaled seam mask; and the panorama
// of every blend type, multi-band within its tolerance.
#include "stitching/composition/compose_cache.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>
#include <opencv2/stitching/detail/util.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <string>
#include <vector>

#include "image_fidelity.h"
#include "stitching/composition/blender.h"
#include "stitching/composition/feather_plan.h"
#include "stitching/composition/feather_weight_blender.h"
#include "stitching/composition/gain_values.h"
#include "straightforward_composition.h"

namespace {

// Whether a and b agree wherever mask is set.
bool identicalWithin(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
    // Unequal shapes or types count as a difference and are caught first, because absdiff would
    // throw on them.
    if (a.size() != b.size() || a.type() != b.type() || mask.size() != a.size()) return false;
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    // Clears the differences where the mask is unset, so the maximum taken below is zero only if
    // every channel agrees inside the mask.
    difference.setTo(cv::Scalar::all(0), mask == 0);
    return cv::norm(difference, cv::NORM_INF) == 0;
}

// The pixels that none of `regions` holds, 255.
cv::Mat outside(const std::vector<cv::Rect>& regions, cv::Size size) {
    cv::Mat pixels(size, CV_8U, cv::Scalar::all(255));
    // Taking a sub-matrix throws if a region reaches beyond the image, so callers also learn that
    // the regions lie within the given size. Overlapping regions do no harm.
    for (const cv::Rect& region : regions) pixels(region) = 0;
    return pixels;
}

// Pinhole matrix with the principal point at the frame centre, in float as the warpers require:
// focal 200 and a 160 x 120 frame give rows (200, 0, 80), (0, 200, 60), (0, 0, 1).
cv::Mat cameraMatrix(float focal, cv::Size frame) {
    return (cv::Mat_<float>(3, 3) << focal, 0, frame.width / 2.f, 0, focal, frame.height / 2.f, 0, 0, 1);
}

// Small fixed components about x and z tilt every camera slightly, so even an angle of 0 is not
// the identity and the warped outlines are not symmetric. Rodrigues returns doubles for this
// input, hence the conversion to the float matrix the warpers take.
cv::Mat rotationAboutY(double radians) {
    cv::Mat rotation, vector = (cv::Mat_<double>(3, 1) << 0.02, radians, 0.01);
    cv::Rodrigues(vector, rotation);
    rotation.convertTo(rotation, CV_32F);
    return rotation;
}

// The same size, type and seed give the same frame, which lets a test create a frame twice instead
// of keeping it. The blur ties neighbouring pixels together, so the picture has smooth texture
// instead of pure noise.
cv::Mat texturedFrame(cv::Size size, int type, unsigned seed) {
    cv::Mat frame(size, type);
    cv::RNG(seed).fill(frame, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(frame, frame, cv::Size(5, 5), 1.5);
    return frame;
}

// A seam-scale mask with a ragged edge, so that dilation and upscaling both matter.
cv::Mat seamMaskFor(cv::Size warpedSize, double seamScale, int cut) {
    // Truncation could bring a small view to zero, so each side is kept at one pixel or more.
    cv::Size size(std::max(1, static_cast<int>(warpedSize.width * seamScale)),
                  std::max(1, static_cast<int>(warpedSize.height * seamScale)));
    cv::Mat seam(size, CV_8U, cv::Scalar::all(0));
    // The edge repeats every five rows: with cut 20, rows 0 to 4 are set up to 20, 22, 24, 21 and
    // 23 columns. The width limits it when the cut lies beyond a narrow mask.
    for (int y = 0; y < seam.rows; ++y) seam.row(y).colRange(0, std::min(seam.cols, cut + (y * 7) % 5)) = 255;
    return seam;
}

// For each projection, three cameras share one cache and each warps two frames. Every output is
// compared with a StraightforwardCamera built from the same inputs: the full warp, the two masks,
// and a warp limited to the blend regions.
TEST(ComposeCache, MatchesTheWarperForEveryProjectionAndFrameType) {
    struct Case {
        std::string name;
        cv::Ptr<cv::WarperCreator> creator;
        int frameType;
    };
    const std::vector<Case> cases = {
        {"paniniA2B1", cv::makePtr<cv::PaniniWarper>(2.f, 1.f), CV_8UC3},
        {"spherical", cv::makePtr<cv::SphericalWarper>(), CV_8UC3},
        {"plane", cv::makePtr<cv::PlaneWarper>(), CV_8UC3},
        {"cylindrical", cv::makePtr<cv::CylindricalWarper>(), CV_8UC1},
        {"compressedPlanePortraitA1.5B1", cv::makePtr<cv::CompressedRectilinearPortraitWarper>(1.5f, 1.f),
         CV_8UC3},
        {"transverseMercator", cv::makePtr<cv::TransverseMercatorWarper>(), CV_8UC3},
    };
    const cv::Size frameSize(160, 120);
    const float focal = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Ptr<cv::detail::RotationWarper> warper = c.creator->create(focal);
        ComposeCache cache;
        // The cameras are turned by about -0.5, 0 and 0.5 radians and get seam cuts of 20, 30 and
        // 40, so an entry served for the wrong camera would not match.
        for (size_t camera = 0; camera < 3; ++camera) {
            cv::Mat K = cameraMatrix(focal, frameSize),
                    R = rotationAboutY(0.5 * (static_cast<double>(camera) - 1));
            cv::Rect roi = warper->warpRoi(frameSize, K, R);
            cv::Mat seam = seamMaskFor(roi.size(), 0.4, 20 + 10 * static_cast<int>(camera));
            // Has to come before warp and the mask getters for this camera; it supplies the
            // geometry and seam that they are checked against.
            cache.prepare(camera, *warper, K, R, frameSize, seam);
            // two frames per camera: the second one reuses the entry
            for (unsigned frameIndex = 0; frameIndex < 2; ++frameIndex) {
                cv::Mat frame = texturedFrame(frameSize, c.frameType, 10 * camera + frameIndex);
                StraightforwardCamera expected(*warper, frame, K, R, seam);
                cv::Mat warped;
                cache.warp(camera, frame, warped);
                EXPECT_TRUE(identical(warped, expected.warped))
                    << "camera " << camera << " frame " << frameIndex;
                // Masks depend on geometry and seam but not on the frame, so they must still match
                // after the second frame has been warped.
                EXPECT_TRUE(identical(cache.warpedMask(camera), expected.warpedMask)) << "camera " << camera;
                EXPECT_TRUE(identical(cache.blendMask(camera), expected.blendMask)) << "camera " << camera;
                // Projected only within the blend regions: the same pixels wherever the blend mask is set.
                const std::vector<cv::Rect>& regions = cache.blendRegions(camera);
                // The regions must cover every pixel the blender will read; one blend pixel
                // outside them would be left unprojected by the partial warp below.
                EXPECT_EQ(cv::countNonZero(expected.blendMask & outside(regions, expected.blendMask.size())),
                          0);
                // The partial warp writes into an image allocated beforehand. The constant fill
                // makes a blend pixel that was skipped stand out against the expected warp.
                cv::Mat partial(expected.warped.size(), expected.warped.type(), cv::Scalar::all(77));
                cache.warp(camera, frame, partial, regions);
                EXPECT_TRUE(identicalWithin(partial, expected.warped, expected.blendMask));
            }
        }
    }
}

// A later calibration (another rotation, another seam, another frame size) must never be served stale data.
TEST(ComposeCache, RebuildsWhenWhatItWasBuiltFromChanges) {
    const float focal = 200;
    cv::Ptr<cv::detail::RotationWarper> warper = cv::PaniniWarper(2.f, 1.f).create(focal);
    struct Step {
        const char* change;
        cv::Size frameSize;
        double angle;
        int seamCut;
    };
    // Each step changes one setting from the step before and prepares the same camera index again.
    // The seam is sized from the warped view, so a new rotation or frame size can change the seam
    // mask as well.
    const std::vector<Step> steps = {
        {"first build", {160, 120}, 0.3, 20},
        {"rotation", {160, 120}, -0.2, 20},
        {"seam mask", {160, 120}, -0.2, 45},
        {"frame size", {176, 144}, -0.2, 45},
    };
    ComposeCache cache;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        cv::Mat K = cameraMatrix(focal, step.frameSize), R = rotationAboutY(step.angle);
        cv::Mat seam = seamMaskFor(warper->warpRoi(step.frameSize, K, R).size(), 0.4, step.seamCut);
        cache.prepare(0, *warper, K, R, step.frameSize, seam);
        // The fixed seed keeps the frame content the same until the size changes, so a mismatch in
        // the middle steps comes from stale geometry or a stale mask.
        cv::Mat frame = texturedFrame(step.frameSize, CV_8UC3, 7);
        StraightforwardCamera expected(*warper, frame, K, R, seam);
        cv::Mat warped;
        cache.warp(0, frame, warped);
        EXPECT_TRUE(identical(warped, expected.warped));
        EXPECT_TRUE(identical(cache.blendMask(0), expected.blendMask));
    }
}

// The first panorama's cameras are projected before their seams are known; the seams then cut those
// projections. Workers hold copies of the cache: a copy keeps what it had when the original is cut anew.
TEST(ComposeCache, ProjectionsMadeAheadAreCutByTheSeamsLaterAndCopiesKeepTheirs) {
    const float focal = 200;
    const cv::Size frameSize(160, 120);
    cv::Ptr<cv::WarperCreator> creator = cv::makePtr<cv::PaniniWarper>(2.f, 1.f);
    cv::Ptr<cv::detail::RotationWarper> warper = creator->create(focal);
    std::vector<cv::Mat> Ks, Rs, seams, otherSeams;
    for (size_t camera = 0; camera < 3; ++camera) {
        Ks.push_back(cameraMatrix(focal, frameSize));
        Rs.push_back(rotationAboutY(0.5 * (static_cast<double>(camera) - 1)));
        const cv::Size warped = warper->warpRoi(frameSize, Ks.back(), Rs.back()).size();
        seams.push_back(seamMaskFor(warped, 0.4, 20 + 10 * static_cast<int>(camera)));
        // Cut 45 differs from the cuts 20, 30 and 40 used above. Only the first camera's entry is
        // applied later.
        otherSeams.push_back(seamMaskFor(warped, 0.4, 45));
    }
    const std::vector<cv::Size> frameSizes(3, frameSize);
    ComposeCache cache;
    // projectAll is given no warper, so the cache needs the factory and scale first. The scale
    // must be the one the warper below was created with, or the projections would not fit it.
    cache.useWarperFactory(creator, focal);
    cache.projectAll(Ks, Rs, frameSizes);
    // Called with the same cameras and frame sizes as the projection, so the seams are the only
    // new information.
    cache.prepareAll(*warper, Ks, Rs, frameSizes, seams);
    // Taken after the first cut and before the second, so the copy must go on showing the original
    // seams.
    const ComposeCache copy = cache;
    // Only the first camera is cut again, which also shows that the other two entries are left
    // alone.
    cache.prepare(0, *warper, Ks[0], Rs[0], frameSize, otherSeams[0]);
    for (size_t camera = 0; camera < 3; ++camera) {
        SCOPED_TRACE(camera);
        const cv::Mat frame = texturedFrame(frameSize, CV_8UC3, static_cast<unsigned>(camera));
        const StraightforwardCamera expected(*warper, frame, Ks[camera], Rs[camera], seams[camera]);
        cv::Mat warped;
        cache.warp(camera, frame, warped);
        // A new seam changes the blend mask only; the projection and the valid-pixel mask must
        // come out as before, also for the camera that was cut twice.
        EXPECT_TRUE(identical(warped, expected.warped));
        EXPECT_TRUE(identical(cache.warpedMask(camera), expected.warpedMask));
        // cv::Mat copies share their pixels, so this fails for camera 0 if the new cut is written
        // into the old mask's memory instead of a new one.
        EXPECT_TRUE(identical(copy.blendMask(camera), expected.blendMask));
        const cv::Mat& cutAgain = camera == 0 ? otherSeams[0] : seams[camera];
        EXPECT_TRUE(
            identical(cache.blendMask(camera),
                      StraightforwardCamera(*warper, frame, Ks[camera], Rs[camera], cutAgain).blendMask));
    }
}

// Three overlapping warped views with different brightness, as a calibration pass would see them, and a
// compensator of the given type trained on them.
struct TrainedCompensator {
    // The views are 110 wide and start 70 apart, so neighbours overlap by 40 columns while the
    // first and last do not meet.
    std::vector<cv::Point> corners{{0, 4}, {70, 0}, {140, 6}};
    cv::Ptr<cv::detail::ExposureCompensator> compensator;
    explicit TrainedCompensator(int type)
        : compensator(cv::detail::ExposureCompensator::createDefault(type)) {
        std::vector<cv::UMat> images(3), masks(3);
        cv::Mat scene = texturedFrame({260, 110}, CV_8UC3, 3);
        for (int i = 0; i < 3; ++i) {
            // All views are cut from one scene and scaled by 0.7, 0.95 and 1.2, so overlapping
            // pixels show the same content at different brightness, which is what the gains are
            // estimated from.
            cv::Mat view = scene(cv::Rect(corners[i].x, corners[i].y, 110, 100)) * (0.7 + 0.25 * i);
            view.copyTo(images[i]);
            cv::Mat(view.size(), CV_8U, cv::Scalar::all(255)).copyTo(masks[i]);
        }
        compensator->feed(corners, images, masks);
    }
};

// Every value against gains that darken, keep, brighten past 255, fall exactly between two integers (ties go
// to even), sit just beside 1 or a tie, or are negative: the result is the library's saturate_cast.
TEST(GainValues, RoundAndClampAsTheLibraryDoes) {
    // With gain 0.5 the value 1 becomes 0.5 and rounds to 0, while 3 becomes 1.5 and rounds to 2.
    // Gain 1.5 takes 200 to 300, which is clamped to 255, and negative products are clamped to 0.
    const std::vector<float> gains = {
        0.f,   0.25f,   0.5f,    0.7071f, 0.999999f, 1.f,    1.000001f, 1.5f, 2.5f,      3.1415f,  16.f,
        255.f, 16383.f, -0.001f, -2.f,    1.0f / 3,  0.375f, 1.125f,    0.1f, 0.996094f, 1.00392f, 200.5f};
    std::vector<uchar> values, expected;
    std::vector<float> gainOfValue;
    // All 22 gains times 256 values go into one array of 5632 elements, each with a gain of its
    // own, so a single call covers every combination.
    for (float gain : gains)
        for (int value = 0; value < 256; ++value) {
            values.push_back(static_cast<uchar>(value));
            gainOfValue.push_back(gain);
            expected.push_back(cv::saturate_cast<uchar>(value * gain));
        }
    // Works in place: values holds the input before the call and the result after it, which is why
    // the expected values were computed beforehand.
    multiplyByGains(values.data(), gainOfValue.data(), static_cast<int>(values.size()));
    // Stops at the first mismatch, since one wrong rounding rule could otherwise report thousands.
    // The input value is recovered as k % 256 because each gain has a block of 256.
    for (size_t k = 0; k < values.size(); ++k)
        ASSERT_EQ(values[k], expected[k]) << "value " << k % 256 << " gain " << gainOfValue[k];
}

// Runs the library's compensator and the cache's version on copies of the same warped image, once
// over the whole image and once limited to the blend regions. The second frame of each camera goes
// through the cache entry already used by the first.
TEST(ComposeCache, CompensatesAsTheCompensatorDoes) {
    struct Case {
        const char* name;
        int type;
    };
    const std::vector<Case> cases = {{"none", cv::detail::ExposureCompensator::NO},
                                     {"gain", cv::detail::ExposureCompensator::GAIN},
                                     {"gain blocks", cv::detail::ExposureCompensator::GAIN_BLOCKS}};
    const cv::Size frameSize(160, 120);
    // The warped frames do not have the size of the 110 x 100 training views, so the block gains
    // have to be fitted to another image size.
    cv::Ptr<cv::detail::RotationWarper> warper = cv::SphericalWarper().create(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrainedCompensator trained(c.type);
        ComposeCache cache;
        for (size_t camera = 0; camera < 3; ++camera) {
            cv::Mat K = cameraMatrix(200, frameSize),
                    R = rotationAboutY(0.4 * (static_cast<double>(camera) - 1));
            cv::Mat seam = seamMaskFor(warper->warpRoi(frameSize, K, R).size(), 0.4, 30);
            cache.prepare(camera, *warper, K, R, frameSize, seam);
            for (unsigned frameIndex = 0; frameIndex < 2; ++frameIndex) {
                cv::Mat warped, expected, partial;
                cache.warp(camera, texturedFrame(frameSize, CV_8UC3, 5 + frameIndex), warped);
                // Both copies must be made before compensating, because apply and compensate each
                // change their image in place.
                warped.copyTo(expected);
                warped.copyTo(partial);
                trained.compensator->apply(static_cast<int>(camera), trained.corners[camera], expected,
                                           cache.warpedMask(camera));
                cache.compensate(camera, trained.compensator, trained.corners[camera], warped);
                EXPECT_TRUE(identical(warped, expected)) << "camera " << camera << " frame " << frameIndex;
                cache.compensate(camera, trained.compensator, trained.corners[camera], partial,
                                 cache.blendRegions(camera));
                // Outside the blend mask the partial image may stay uncompensated, as those pixels
                // never reach the panorama, so only the mask is compared.
                EXPECT_TRUE(identicalWithin(partial, expected, cache.blendMask(camera)))
                    << "camera " << camera << " frame " << frameIndex;
            }
        }
    }
}

// Weight ramps, overlaps of two and three cameras, gaps no camera reaches and the extreme values: the plan's
// spans must give the library's result everywhere, whatever the images hold outside their masks.
TEST(FeatherWeightBlender, BlendsAsTheLibraryFeatherBlender) {
    // The views start at x = 0, 40 and 80 and are 100 wide, giving a panorama 180 wide in which
    // columns 80 to 99 lie within all three rectangles.
    const std::vector<cv::Point> corners{{0, 3}, {40, 0}, {80, 8}};
    const std::vector<cv::Size> sizes(3, cv::Size(100, 90));
    const cv::Rect panorama = cv::detail::resultRoi(corners, sizes);
    // The library's feather weight is the distance to the mask's edge times the sharpness, capped
    // at 1. The ramps are therefore about 50, 5 and 1 pixels long, from wide blending to an almost
    // hard edge.
    for (float sharpness : {0.02f, 0.2f, 1.f}) {
        SCOPED_TRACE(sharpness);
        std::vector<cv::Mat> masks(3);
        for (int i = 0; i < 3; ++i) {
            masks[i] = cv::Mat(sizes[i], CV_8U, cv::Scalar::all(0));
            // The ellipses shrink from camera to camera, with half axes 48 x 40, 44 x 35 and 40 x
            // 30. They leave the corners of the views empty, so some panorama pixels are reached
            // by no camera.
            cv::ellipse(masks[i], {50, 45}, {48 - 4 * i, 40 - 5 * i}, 0, 0, 360, cv::Scalar::all(255),
                        cv::FILLED);
        }
        // The plan depends on masks, corners and sharpness but not on images, so one plan serves
        // all rounds; the blender refers to cameras by their index in it.
        const auto plan = std::make_shared<const FeatherPlan>(panorama, masks, corners, sharpness);
        // One object for several frame sets, as a Blender keeps it: the sums of one must not leak into the
        // next.
        FeatherWeightBlender blender;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            cv::detail::FeatherBlender library(sharpness);
            // FeatherBlender declares only the prepare that takes a rectangle, which hides the
            // base class overload for corners and sizes. The qualified name reaches that overload,
            // which works out the panorama rectangle and then calls the feather version.
            library.cv::detail::Blender::prepare(corners, sizes);
            // Needed before every frame set, as it begins a new sum with the same plan.
            blender.prepare(plan);
            for (int i = 0; i < 3; ++i) {
                cv::Mat image = texturedFrame(sizes[i], CV_8UC3, 20 + i + 10 * round), image16;
                // The blurred noise seldom reaches 0 or 255, so a white and a black block are
                // placed where all three masks are set.
                image(cv::Rect(40, 30, 20, 10)) = cv::Scalar::all(255);
                image(cv::Rect(40, 50, 20, 10)) = cv::Scalar::all(0);
                image.convertTo(image16, CV_16S);
                library.feed(image16, masks[i], corners[i]);
                // Done after the library was fed and only outside the mask. The fill is 0, 100 or
                // 200 depending on the round, so a span reaching one pixel too far would change
                // the sum.
                image.setTo(cv::Scalar::all(round * 100), masks[i] == 0);
                blender.feed(i, image);
            }
            cv::Mat expected, expectedMask, result, resultMask;
            library.blend(expected, expectedMask);
            // The library blends in 16-bit signed values, while blendTo8U delivers 8-bit directly,
            // so the reference is converted before the comparison.
            expected.convertTo(expected, CV_8U);
            blender.blendTo8U(result, resultMask);
            EXPECT_TRUE(identical(result, expected));
            EXPECT_TRUE(identical(resultMask, expectedMask));
        }
    }
}

// A calibration as a pass leaves it, built without feature matching: cameras at work scale looking at the
// scene side by side, seam masks found at seam scale, and a compensator trained there.
struct Calibration {
    static constexpr int kVideos = 3;
    cv::Size frameSize{200, 150};
    double work_scale = 0.5;
    // Independent of the work scale, so the camera matrices need a factor of 0.3 / 0.5 = 0.6 when
    // the seams are searched.
    double seam_scale = 0.3;
    float warped_image_scale = 110;  // work-scale focal length
    cv::Ptr<cv::WarperCreator> warper_creator;
    std::vector<cv::detail::CameraParams> cameras = std::vector<cv::detail::CameraParams>(kVideos);
    std::vector<cv::Size> full_image_sizes = std::vector<cv::Size>(kVideos, frameSize);
    std::vector<cv::Mat> seam_masks = std::vector<cv::Mat>(kVideos);
    cv::Ptr<cv::detail::ExposureCompensator> compensator;

    Calibration(cv::Ptr<cv::WarperCreator> creator, int compensatorType)
        : warper_creator(creator),
          compensator(cv::detail::ExposureCompensator::createDefault(compensatorType)) {
        // All cameras get focal length 110 and principal point (50, 37.5), the centre of a 200 x
        // 150 frame at half size, and are turned by about -0.7, 0 and 0.7 radians.
        for (int i = 0; i < kVideos; ++i) {
            cameras[i].focal = warped_image_scale;
            cameras[i].ppx = frameSize.width * work_scale / 2;
            cameras[i].ppy = frameSize.height * work_scale / 2;
            cameras[i].R = rotationAboutY(0.7 * (i - 1));
        }
        const double seam_work_aspect = seam_scale / work_scale;
        // The warp scale shrinks with the images: 110 * 0.6 = 66.
        cv::Ptr<cv::detail::RotationWarper> seamWarper =
            creator->create(static_cast<float>(warped_image_scale * seam_work_aspect));
        std::vector<cv::Point> corners(kVideos);
        std::vector<cv::UMat> images(kVideos), masks(kVideos), floatImages(kVideos);
        for (int i = 0; i < kVideos; ++i) {
            cv::Mat K;
            cameras[i].K().convertTo(K, CV_32F);
            // Only the first two rows are scaled, taking the focal length from 110 to 66 and the
            // centre from (50, 37.5) to (30, 22.5). The last row must stay (0, 0, 1).
            K.rowRange(0, 2) *= seam_work_aspect;
            cv::Mat small, warped, warpedMask;
            cv::resize(frame(i, 0), small, cv::Size(), seam_scale, seam_scale, cv::INTER_LINEAR);
            // warp returns the top-left corner of the view in the panorama. Image borders are
            // reflected to avoid dark fringes, while the mask's border stays zero so that it marks
            // only pixels the frame really covers.
            corners[i] =
                seamWarper->warp(small, K, cameras[i].R, cv::INTER_LINEAR, cv::BORDER_REFLECT, warped);
            seamWarper->warp(cv::Mat(small.size(), CV_8U, cv::Scalar::all(255)), K, cameras[i].R,
                             cv::INTER_NEAREST, cv::BORDER_CONSTANT, warpedMask);
            warped.copyTo(images[i]);
            warpedMask.copyTo(masks[i]);
            warped.convertTo(floatImages[i], CV_32F);
        }
        // Has to run before the seam finder, which cuts the masks in place. Afterwards the views
        // would no longer overlap, and gains are estimated from overlaps.
        compensator->feed(corners, images, masks);
        cv::detail::VoronoiSeamFinder().find(floatImages, corners, masks);
        // The UMats are local to this constructor, so the masks are cloned into matrices that own
        // their pixels.
        for (int i = 0; i < kVideos; ++i) seam_masks[i] = masks[i].getMat(cv::ACCESS_READ).clone();
    }

    // Frame set k of a scene whose brightness differs per camera, so the compensator has work to do.
    cv::Mat frame(int camera, int k) const {
        // The seed is 100 * k + camera, so every camera of every set has a texture of its own, and
        // asking again for the same pair gives the same frame.
        cv::Mat frame = texturedFrame(frameSize, CV_8UC3, 100 * k + camera);
        return frame * (0.8 + 0.15 * camera);
    }
    std::vector<cv::Mat> frameSet(int k) const {
        std::vector<cv::Mat> set;
        for (int i = 0; i < kVideos; ++i) set.push_back(frame(i, k));
        return set;
    }
};

// Runs three frame sets through one Blender for each configuration and compares every panorama
// with a composition that projects, compensates and blends without a cache.
TEST(Blender, ComposesEveryFrameSetAsTheStraightforwardPathDoes) {
    struct Case {
        const char* name;
        cv::Ptr<cv::WarperCreator> creator;
        int compensatorType, blend_type;
        float blend_strength;
    };
    const std::vector<Case> cases = {
        {"defaults: panini, gain blocks, multi-band", cv::makePtr<cv::PaniniWarper>(2.f, 1.f),
         cv::detail::ExposureCompensator::GAIN_BLOCKS, cv::detail::Blender::MULTI_BAND, 5},
        {"feather", cv::makePtr<cv::PaniniWarper>(2.f, 1.f), cv::detail::ExposureCompensator::GAIN_BLOCKS,
         cv::detail::Blender::FEATHER, 5},
        {"spherical, one gain, strong feather", cv::makePtr<cv::SphericalWarper>(),
         cv::detail::ExposureCompensator::GAIN, cv::detail::Blender::FEATHER, 30},
        {"plane, no compensation, no blending", cv::makePtr<cv::PlaneWarper>(),
         cv::detail::ExposureCompensator::NO, cv::detail::Blender::NO, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calibration calibration(c.creator, c.compensatorType);
        // The Blender converts these in place, so they are copies and the calibration itself stays
        // at work scale.
        std::vector<cv::detail::CameraParams> cameras = calibration.cameras;
        float warped_image_scale = calibration.warped_image_scale;
        std::vector<cv::Point> corners(Calibration::kVideos);
        std::vector<cv::Size> sizes(Calibration::kVideos);
        Blender blender(calibration.work_scale, warped_image_scale, calibration.warper_creator,
                        Calibration::kVideos, cameras, calibration.full_image_sizes, corners, sizes);
        // Created after the Blender so that it uses the converted scale: 110 at work scale 0.5
        // becomes 220. The layout below relies on the same order, as cameras, corners and sizes
        // are only filled in by then.
        cv::Ptr<cv::detail::RotationWarper> warper = c.creator->create(warped_image_scale);
        const FullResolutionLayout layout{cameras, warped_image_scale, corners, sizes};
        // Multi-band blending is held to the library's blend at full precision, within the tolerance; the
        // others are the library's to the bit.
        const bool multiBand = c.blend_type == cv::detail::Blender::MULTI_BAND;
        // several frame sets through one Blender: the later ones are composed from what the first one cached
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("frame set " + std::to_string(k));
            // The frames change with k while cameras, seams and compensator stay the same, so
            // anything frame-dependent that was kept from an earlier set would appear as a
            // difference.
            std::vector<cv::Mat> frames = calibration.frameSet(k);
            cv::Mat expectedMask;
            cv::Mat expected = composeStraightforwardly(
                frames, *warper, layout, calibration.seam_masks, calibration.compensator, c.blend_type,
                c.blend_strength, &expectedMask, kPreciseMultiBandScale);
            cv::Mat result, resultMask;
            ASSERT_EQ(blender.blend(frames, cameras, corners, sizes, calibration.compensator,
                                    calibration.seam_masks, c.blend_type, false, c.blend_strength, result,
                                    resultMask),
                      kStageOk);
            if (multiBand) {
                // Measured only inside the expected mask, where the panorama has content; the
                // masks themselves must still agree exactly.
                const ImageFidelity fidelity = fidelityOf(result, expected, expectedMask);
                EXPECT_TRUE(within(fidelity, kMultiBandTolerance))
                    << "largest difference " << fidelity.largest_difference << ", PSNR " << fidelity.psnr;
                EXPECT_TRUE(identical(resultMask, expectedMask));
            } else {
                EXPECT_TRUE(identical(result, expected));
            }
        }
    }
}

}  // namespace
