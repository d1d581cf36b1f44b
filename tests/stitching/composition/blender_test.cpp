// Compositing: the conversion to full resolution, the library blender's tuning, and blend results that do
// not depend on repetition or on other threads composing at the same time.
#include "stitching/composition/blender.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <thread>

#include "calibration_fixture.h"
#include "image_fidelity.h"

namespace {

// A Blender built from a copy of the shared rig's calibration, with its own converted cameras and layout.
struct Composer {
    // Constructing the Blender rewrites warped_image_scale, cameraParameters, corners and sizes
    // through the references it is given. It therefore works on this object's own copy, and the
    // calibration member holds full-resolution values from here on. The blender is created in the
    // body because it needs the calibration member to exist first.
    Composer() : calibration(sharedCalibratedRig().calibration), frames(sharedCalibratedRig().rig.views) {
        blender =
            std::make_unique<Blender>(calibration.work_scale, calibration.warped_image_scale,
                                      calibration.warper_creator, 3, calibration.cameraParameters,
                                      calibration.full_image_sizes, calibration.corners, calibration.sizes);
    }
    // Passes the converted cameras and layout back to the stage that produced them, so repeated
    // calls differ only in blend type, strength and what the stage kept from earlier calls. The
    // panorama mask is dropped; the stage code is reported only when a pointer is given.
    cv::Mat compose(int blend_type, float blend_strength, int* status = nullptr) {
        cv::Mat result, result_mask;
        const int code = blender->blend(frames, calibration.cameraParameters, calibration.corners,
                                        calibration.sizes, calibration.compensator, calibration.masks_warped,
                                        blend_type, false, blend_strength, result, result_mask);
        if (status) *status = code;
        return result;
    }
    CalibrationPass calibration;
    // The vector is this object's own, but copied cv::Mat headers still share pixels with the
    // shared rig, so a test may clear or replace entries and must not write into them.
    std::vector<cv::Mat> frames;
    std::unique_ptr<Blender> blender;
};

}  // namespace

// Builds a Blender from hand-written work-scale cameras and checks what it wrote back through its
// arguments: scale, focal length and principal point multiplied by 1 / work_scale, and corners and
// sizes equal to the ROIs of a warper created at the new scale.
TEST(Blender, ConvertsTheCalibrationToFullResolution) {
    struct Case {
        double work_scale;
        double focal, ppx, ppy;  // at work scale
        float warped_image_scale;
    };
    // Scale 1.0 must leave the numbers as they are. Scale 0.5 doubles them: focal 150 becomes 300,
    // the principal point (80, 60) becomes (160, 120) and the warp scale 151.5 becomes 303. The
    // warp scale differs from the focal length there, so deriving one from the other would be
    // noticed.
    for (const Case& c : {Case{1.0, 300, 160, 120, 300.f}, Case{0.5, 150, 80, 60, 151.5f}}) {
        SCOPED_TRACE(c.work_scale);
        std::vector<cv::detail::CameraParams> cameras(2);
        for (cv::detail::CameraParams& camera : cameras) {
            camera.focal = c.focal;
            camera.ppx = c.ppx;
            camera.ppy = c.ppy;
            camera.R = cv::Mat::eye(3, 3, CV_32F);
        }
        // Turns the second camera by roughly 26 degrees about the vertical axis, so that the two
        // cameras have different ROIs and swapped or repeated entries would fail.
        cv::Mat(cv::Matx33f(0.9f, 0, 0.44f, 0, 1, 0, -0.44f, 0, 0.9f)).copyTo(cameras[1].R);
        std::vector<cv::Size> full_image_sizes(2, cv::Size(320, 240));
        std::vector<cv::Point> corners(2);
        std::vector<cv::Size> sizes(2);
        // These are copies because the constructor writes into its arguments, while c must keep
        // the work-scale numbers from which the expected values are computed.
        double work_scale = c.work_scale;
        float warped_image_scale = c.warped_image_scale;
        cv::Ptr<cv::WarperCreator> creator = cv::makePtr<cv::SphericalWarper>();
        Blender blender(work_scale, warped_image_scale, creator, 2, cameras, full_image_sizes, corners,
                        sizes);

        const double factor = 1 / c.work_scale;
        // Exact equality is possible because both factors, 1 and 2, are powers of two and multiply
        // without rounding.
        EXPECT_EQ(warped_image_scale, c.warped_image_scale * static_cast<float>(factor));
        const cv::Ptr<cv::detail::RotationWarper> warper = creator->create(warped_image_scale);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_DOUBLE_EQ(cameras[i].focal, c.focal * factor);
            EXPECT_DOUBLE_EQ(cameras[i].ppx, c.ppx * factor);
            EXPECT_DOUBLE_EQ(cameras[i].ppy, c.ppy * factor);
            EXPECT_EQ(cameras[i].aspect, 1.0);
            // CameraParams::K() returns doubles, while the library's warpers accept only a CV_32F
            // matrix.
            cv::Mat_<float> K;
            cameras[i].K().convertTo(K, CV_32F);
            const cv::Rect roi = warper->warpRoi(full_image_sizes[i], K, cameras[i].R);
            EXPECT_EQ(corners[i], roi.tl());
            EXPECT_EQ(sizes[i], roi.size());
        }
    }
}

// Checks the two steps from blend strength to blender: the width computed from the panorama's
// size, then the blender type and its parameter chosen from that width.
TEST(Blender, TunesTheLibraryBlenderToTheBlendWidth) {
    // A 2000 x 700 panorama at strength 5 has a blend width of about 59.16.
    const float width = blendWidth(cv::Rect(0, 0, 2000, 700), 5.f);
    // This equals 5 percent of the square root of the area: sqrt(2000 * 700) is about 1183.2, and
    // 0.05 of that is 59.16.
    EXPECT_NEAR(width, 59.16, 0.01);
    EXPECT_EQ(blendWidth(cv::Rect(0, 0, 2000, 700), 0.f), 0.f);
    struct Case {
        int blend_type;
        float width;
        int bands;        // -1: not a multi-band blender
        float sharpness;  // 0: not a feather blender
    };
    // The expected bands follow ceil(log2(width)) - 1, held at zero or above: 59.16 gives 6 - 1 =
    // 5, 4.1 gives 3 - 1 = 2, 3 gives 1, and 1 would give -1 but must give 0. The feather
    // sharpness is 1 / width, here 1 / 59.16 = 0.0169. Below a width of 1 both blending types must
    // fall back to a blender that is neither.
    const Case cases[] = {
        {2, width, 5, 0}, {1, width, -1, 0.0169f}, {0, width, -1, 0}, {2, 0.f, -1, 0}, {1, 0.99f, -1, 0},
        {2, 1.f, 0, 0},   {2, 1.5f, 0, 0},         {2, 3.f, 1, 0},    {2, 4.1f, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blend_type) + " at width " + std::to_string(c.width));
        const cv::Ptr<cv::detail::Blender> blender = createLibraryBlender(c.blend_type, false, c.width);
        // A blender is required even in the rows that ask for no blending; those are recognised by
        // both casts below coming back empty.
        ASSERT_TRUE(blender);
        const auto multiBand = blender.dynamicCast<cv::detail::MultiBandBlender>();
        const auto feather = blender.dynamicCast<cv::detail::FeatherBlender>();
        EXPECT_EQ(!multiBand.empty(), c.bands >= 0);
        if (multiBand) {
            EXPECT_EQ(multiBand->numBands(), c.bands);
        }
        EXPECT_EQ(!feather.empty(), c.sharpness > 0);
        if (feather) {
            EXPECT_NEAR(feather->sharpness(), c.sharpness, 1e-4);
        }
    }
}

// Compares two compositions by the same stage, so whatever the first call leaves behind in it must
// not change the second result by a single bit.
TEST(Blender, ComposesTheSameEightBitPanoramaEveryTime) {
    Composer composer;
    // Computed from the corners and sizes that the Blender's constructor wrote back, so it is the
    // full-resolution extent.
    const cv::Rect panorama = cv::detail::resultRoi(composer.calibration.corners, composer.calibration.sizes);
    for (int blend_type : {0, 1, 2}) {
        SCOPED_TRACE(blend_type);
        int status = -5;
        const cv::Mat first = composer.compose(blend_type, 5.f, &status);
        EXPECT_EQ(status, kStageOk);
        EXPECT_EQ(first.type(), CV_8UC3);
        EXPECT_EQ(first.size(), panorama.size());
        EXPECT_TRUE(identical(first, composer.compose(blend_type, 5.f)));
    }
    // Strength 0 gives a blend width of 0, for which a multi-band request falls back to plain
    // pasting, so the result must equal blend type 0 at any strength.
    EXPECT_TRUE(identical(composer.compose(2, 0.f), composer.compose(0, 5.f))) << "strength 0 still blended";
}

// A later calibration with other seams must be blended with strips of its own, not those of the first.
TEST(Blender, ALaterCalibrationsSeamsAreBlendedAsByAFreshStage) {
    Composer used;
    // The result is discarded; the call is here so that the stage has already worked with the
    // original seams before they are replaced.
    used.compose(2, 5.f);
    std::vector<cv::Mat> moved;
    for (const cv::Mat& mask : used.calibration.masks_warped) {
        cv::Mat shifted;
        // Moves the mask 9 pixels to the right. Nearest-neighbour sampling keeps the mask values
        // as they are instead of creating intermediate ones.
        cv::warpAffine(mask, shifted, cv::Matx23f(1, 0, 9, 0, 1, 0), mask.size(), cv::INTER_NEAREST);
        // The union keeps every pixel of the old mask and only extends it, so no new gaps open in
        // the panorama. It is written to a new matrix, which leaves the mask pixels shared with
        // the rig untouched.
        moved.push_back(shifted | mask);
    }
    used.calibration.masks_warped = moved;
    // This stage has never composed with the old seams, so any strip that the used one kept from
    // them shows up as a difference.
    Composer fresh;
    fresh.calibration.masks_warped = moved;
    EXPECT_TRUE(identical(used.compose(2, 5.f), fresh.compose(2, 5.f)));
}

// The run and its workers build their compositing stages from one shared calibration: each must lay out and
// compose exactly as the stage's in-place form does, and leave the calibration as it found it.
TEST(Blender, StagesBuiltFromOneCalibrationComposeAsTheInPlaceFormAndLeaveItUnchanged) {
    const CalibrationPass& pass = sharedCalibratedRig().calibration;
    const Calibration calibration = calibrationOf(pass);
    Composer inPlace;
    for (int blend_type : {0, 1, 2}) {
        SCOPED_TRACE(blend_type);
        const CompositionSettings settings{blend_type, false, 5.f};
        // Both stages are built before either composes. If building or using the first altered the
        // calibration or data shared through it, the second would lay out or compose differently.
        Blender first(calibration, settings), second(calibration, settings);
        EXPECT_EQ(first.layout().warped_image_scale, inPlace.calibration.warped_image_scale);
        EXPECT_EQ(first.layout().corners, inPlace.calibration.corners);
        EXPECT_EQ(first.layout().sizes, inPlace.calibration.sizes);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(first.layout().cameras[i].focal, inPlace.calibration.cameraParameters[i].focal);
            EXPECT_EQ(first.layout().cameras[i].ppx, inPlace.calibration.cameraParameters[i].ppx);
        }
        const cv::Mat expected = inPlace.compose(blend_type, 5.f);
        cv::Mat result, result_mask;
        EXPECT_EQ(first.compose(inPlace.frames, result, result_mask), kStageOk);
        EXPECT_TRUE(identical(result, expected));
        EXPECT_EQ(second.compose(inPlace.frames, result, result_mask), kStageOk);
        EXPECT_TRUE(identical(result, expected));
        // a stage for another thread, sharing what the first one laid out and cached
        const std::unique_ptr<Blender> sibling = Blender::sharing(first);
        EXPECT_EQ(sibling->layout().corners, inPlace.calibration.corners);
        EXPECT_EQ(sibling->layout().sizes, inPlace.calibration.sizes);
        EXPECT_EQ(sibling->compose(inPlace.frames, result, result_mask), kStageOk);
        EXPECT_TRUE(identical(result, expected));
    }
    // The pass is const and was only read, so it still holds the values the calibration started
    // with and serves as the reference.
    EXPECT_EQ(calibration.warped_image_scale, pass.warped_image_scale);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calibration.cameras[i].focal, pass.cameraParameters[i].focal) << "camera " << i;
        EXPECT_EQ(calibration.cameras[i].ppx, pass.cameraParameters[i].ppx) << "camera " << i;
        EXPECT_EQ(calibration.cameras[i].ppy, pass.cameraParameters[i].ppy) << "camera " << i;
    }
}

// The run lays out and projects the first panorama's stage while the seams are still being found, and hands
// it the seams afterwards; that stage, and a worker's stage sharing its cache, must compose what a stage
// built from the finished calibration composes.
TEST(Blender, StageProjectedBeforeItsSeamsComposesAsOneBuiltAfterThem) {
    const Calibration finished = calibrationOf(sharedCalibratedRig().calibration);
    // The copy drops its own seam masks and its own reference to the compensator; finished keeps
    // both, as it must supply them later.
    Calibration camerasOnly = finished;
    camerasOnly.seam_masks.clear();
    camerasOnly.compensator.reset();
    const std::vector<cv::Mat>& frames = sharedCalibratedRig().rig.views;
    for (int blend_type : {1, 2}) {
        SCOPED_TRACE(blend_type);
        const CompositionSettings settings{blend_type, false, 5.f};
        cv::Mat expected, result, mask;
        ASSERT_EQ(Blender(finished, settings).compose(frames, expected, mask), kStageOk);

        Blender early(camerasOnly, settings);
        // The order matters here: projection needs only the cameras and frame sizes, and the seams
        // and compensator have to arrive before compose, because this stage was built without
        // them.
        early.projectAhead(finished.full_image_sizes);
        early.useSeamsOf(finished);
        ASSERT_EQ(early.compose(frames, result, mask), kStageOk);
        EXPECT_TRUE(identical(result, expected));

        Blender worker(finished, settings);
        // The worker has the finished calibration but takes over the cache of the early stage, so
        // this covers projections made ahead being used by another stage.
        worker.shareCacheOf(early);
        ASSERT_EQ(worker.compose(frames, result, mask), kStageOk);
        EXPECT_TRUE(identical(result, expected));
    }
}

// Composes the same frames at full size and at compose_scale 0.5, then shrinks the full panorama
// to compare them. The two resample in a different order, so similarity is measured as PSNR
// instead of bit equality.
TEST(Blender, AtAComposeScaleThePanoramaIsTheFullResolutionOneMadeSmaller) {
    const Calibration full = calibrationOf(sharedCalibratedRig().calibration);
    const std::vector<cv::Mat>& frames = sharedCalibratedRig().rig.views;
    for (int blend_type : {0, 1, 2}) {
        SCOPED_TRACE(blend_type);
        const CompositionSettings settings{blend_type, false, 5.f};
        cv::Mat expected, expectedMask;
        ASSERT_EQ(Blender(full, settings).compose(frames, expected, expectedMask), kStageOk);
        Calibration half = full;
        half.compose_scale = 0.5;
        Blender stage(half, settings);
        // Projected ahead as the run's first stage is, from the full-resolution frame sizes.
        stage.projectAhead(full.full_image_sizes);
        cv::Mat result, mask;
        ASSERT_EQ(stage.compose(frames, result, mask), kStageOk);
        // Each warped view's extent is rounded to whole pixels at its own scale, so the half-size
        // panorama may be a pixel or two off exactly half.
        EXPECT_NEAR(result.cols, expected.cols / 2.0, 2);
        EXPECT_NEAR(result.rows, expected.rows / 2.0, 2);
        // The full panorama brought to the same size, compared where both hold pixels well inside the
        // borders.
        cv::Mat shrunk, shrunkMask, both;
        // Area averaging avoids aliasing in the shrunken image, while nearest-neighbour sampling
        // keeps the mask binary.
        cv::resize(expected, shrunk, result.size(), 0, 0, cv::INTER_AREA);
        cv::resize(expectedMask, shrunkMask, result.size(), 0, 0, cv::INTER_NEAREST);
        cv::bitwise_and(mask, shrunkMask, both);
        // An empty kernel means 3 x 3, so three iterations pull the compared area back about 3
        // pixels from the mask's edges, where the two resamplings differ most.
        cv::erode(both, both, cv::Mat(), cv::Point(-1, -1), 3);
        // Guards the PSNR below against being measured on a small remnant: more than half of the
        // panorama must take part.
        ASSERT_GT(cv::countNonZero(both), result.total() / 2);
        EXPECT_GT(fidelityOf(result, shrunk, both).psnr, 27);  // 31 dB as built
    }
}

TEST(Blender, EmptyFrameSetGivesAnEmptyPanorama) {
    Composer composer;
    composer.frames.clear();
    int status = -5;
    // No frames counts as a successful, empty composition and not as a refusal, although the
    // calibration still describes three cameras.
    EXPECT_TRUE(composer.compose(2, 5.f, &status).empty());
    EXPECT_EQ(status, kStageOk);
}

TEST(Blender, RefusesAnIncompleteCalibration) {
    struct Case {
        const char* name;
        bool dropCreator, dropCompensator;
        size_t masks;
    };
    // Each row breaks exactly one thing. The rig has three cameras, so two masks leave the last
    // one without a seam.
    for (const Case& c : {Case{"no warper factory", true, false, 3}, Case{"no compensator", false, true, 3},
                          Case{"too few seam masks", false, false, 2}}) {
        SCOPED_TRACE(c.name);
        CalibrationPass calibration = sharedCalibratedRig().calibration;
        if (c.dropCreator) calibration.warper_creator.reset();
        if (c.dropCompensator) calibration.compensator.reset();
        calibration.masks_warped.resize(c.masks);
        // Construction has to succeed even without a warper factory; the refusal is expected from
        // blend.
        Blender blender(calibration.work_scale, calibration.warped_image_scale, calibration.warper_creator, 3,
                        calibration.cameraParameters, calibration.full_image_sizes, calibration.corners,
                        calibration.sizes);
        std::vector<cv::Mat> frames = sharedCalibratedRig().rig.views;
        // Starts non-empty so that the check below proves a refused blend clears the caller's old
        // image.
        cv::Mat result(1, 1, CV_8UC3), result_mask;
        EXPECT_EQ(blender.blend(frames, calibration.cameraParameters, calibration.corners, calibration.sizes,
                                calibration.compensator, calibration.masks_warped, 2, false, 5.f, result,
                                result_mask),
                  kStageRefused);
        EXPECT_TRUE(result.empty());
    }
}

TEST(Blender, ConcurrentCompositionsMatchSequentialOnes) {
    // Every thread has its own Blender; the compensator, seam masks and warper factory are shared, as in the
    // blend workers.
    const CalibratedRig& shared = sharedCalibratedRig();
    std::vector<std::vector<cv::Mat>> frameSets;
    for (int k = 0; k < 4; ++k) {
        std::vector<cv::Mat> frames;
        // Each set is 10 levels brighter than the one before, so a result that ended up with the
        // wrong thread would not match.
        for (const cv::Mat& view : shared.rig.views) frames.push_back(view + cv::Scalar::all(10 * k));
        frameSets.push_back(frames);
    }
    auto composeAll = [&](size_t set) {
        // The constructor rewrites scale, cameras, corners and sizes, so each call needs a copy;
        // the Ptr copies below still point at the shared objects.
        CalibrationPass own = shared.calibration;
        cv::Ptr<cv::WarperCreator> creator = shared.calibration.warper_creator;
        cv::Ptr<cv::detail::ExposureCompensator> compensator = shared.calibration.compensator;
        Blender blender(own.work_scale, own.warped_image_scale, creator, 3, own.cameraParameters,
                        own.full_image_sizes, own.corners, own.sizes);
        std::vector<cv::Mat> frames = frameSets[set];
        cv::Mat result, result_mask;
        // blend takes the masks by non-const reference. Casting the shared vector, instead of
        // passing own.masks_warped, makes every thread work on the very same masks.
        std::vector<cv::Mat>& sharedMasks =
            const_cast<std::vector<cv::Mat>&>(shared.calibration.masks_warped);
        // Only the last result is returned, so it comes from a stage that has already composed
        // twice.
        for (int repeat = 0; repeat < 3; ++repeat)
            blender.blend(frames, own.cameraParameters, own.corners, own.sizes, compensator, sharedMasks, 2,
                          false, 5.f, result, result_mask);
        return result;
    };
    // The concurrent vector has its full size before the threads start, so each writes its own
    // element and nothing is reallocated under them.
    std::vector<cv::Mat> sequential, concurrent(frameSets.size());
    for (size_t set = 0; set < frameSets.size(); ++set) sequential.push_back(composeAll(set));
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable changes while the threads run;
    // everything captured by reference outlives the joins.
    for (size_t set = 0; set < frameSets.size(); ++set)
        threads.emplace_back([&, set] { concurrent[set] = composeAll(set); });
    for (std::thread& t : threads) t.join();
    for (size_t set = 0; set < frameSets.size(); ++set)
        EXPECT_TRUE(identical(sequential[set], concurrent[set]));
}
