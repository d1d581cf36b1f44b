// The reference our stitching throughput is measured against: what a user gets from OpenCV's own
// cv::Stitcher with the same projection, seam finder, exposure compensator and blender as our defaults,
// calibrated once on the first frame set and then asked to compose every frame set of the inputs.
//
//   scenecast-reference-stitcher [options] VIDEO1 VIDEO2 [...]
//     --features surf|orb|sift   (surf)          --warp NAME           (paniniA2B1; our 15 warper names)
//     --seam no|voronoi|gccolor|gccolorgrad|dpcolor|dpcolorgrad (gccolor)
//     --expo no|gain|gainblocks  (gainblocks)    --blend no|feather|multiband (multiband)
//     --strength S               (5)             --frames N            (0: as many as the shortest input)
//     --out FILE                 (reference.mpeg)
//
// Prints one "reference:" line with the frame sets composed and their rate. Exit 0 on success, 1 on bad
// arguments, 2 when an input or the output cannot be opened or the inputs cannot be calibrated.
#include "reference_stitcher.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <opencv2/stitching/detail/seam_finders.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "stitching/composition/blender.h"
#include "stitching/seam_compensator.h"
#include "stitching/surf/Surf.h"
#include "stitching/warp_images.h"
#include "video_inputs.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The registration and seam resolutions of our stitching defaults. The confidence threshold is cv::Stitcher's
// own: with our 0.5 its camera adjustment gives up on scenes that our run stitches, and the threshold plays
// no part in composition, which is what the reference is measured on.
constexpr double kWorkMegapix = 0.6;
constexpr double kSeamMegapix = 0.1;
constexpr double kConfidenceThreshold = 1.0;
constexpr float kMatchConfidence = 0.3f;
constexpr unsigned kMatcherSeed = 42;

// The seam finders, compensators and blend types under the names of our settings file, from the stages'
// own tables.
cv::Ptr<cv::detail::SeamFinder> seamFinderNamed(const std::string& name) {
    for (const SeamFinderName& seamFinder : kSeamFinders)
        if (name == seamFinder.word) return createSeamFinder(seamFinder.type);
    return {};
}

template <typename Name, size_t N>
int typeNamed(const Name (&names)[N], const std::string& name) {
    for (const Name& entry : names)
        if (name == entry.word) return entry.type;
    return -1;
}

cv::Ptr<cv::Feature2D> featureFinderNamed(const std::string& name) {
    if (name == "surf") return Surf::create(300, 3, 4, true, false, 3, 4);
    if (name == "orb") return cv::ORB::create(1500, 1.3f, 5);
    if (name == "sift") return cv::SIFT::create();
    return {};
}

bool readFrameSet(std::vector<cv::VideoCapture>& inputs, std::vector<cv::Mat>& frames) {
    for (size_t i = 0; i < inputs.size(); ++i) {
        inputs[i] >> frames[i];
        if (frames[i].empty()) return false;
    }
    return true;
}

}  // namespace

// The blender is tuned after the first composition, from the panorama's area, the same way our own
// compositing stage tunes its blender; cv::Stitcher prepares the same object on every composition.
void ReferenceBlender::tune(cv::Size panorama) {
    const float width = blendWidth(cv::Rect(cv::Point(), panorama), strength);
    if (multiBand && width >= 1) multiBand->setNumBands(multiBandCount(width));
    if (feather && width >= 1) feather->setSharpness(1.f / width);
}

ReferenceBlender::ReferenceBlender(int type, float blendStrength) : strength(blendStrength) {
    if (type == cv::detail::Blender::MULTI_BAND) {
        multiBand = cv::makePtr<cv::detail::MultiBandBlender>(false);
        blender = multiBand;
    } else if (type == cv::detail::Blender::FEATHER) {
        feather = cv::makePtr<cv::detail::FeatherBlender>();
        blender = feather;
    } else {
        blender = cv::detail::Blender::createDefault(cv::detail::Blender::NO, false);
    }
}

bool parseReferenceOptions(int argc, char** argv, ReferenceOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--features") {
            if (!value(options.features)) return false;
        } else if (arg == "--warp") {
            if (!value(options.warp)) return false;
        } else if (arg == "--seam") {
            if (!value(options.seam)) return false;
        } else if (arg == "--expo") {
            if (!value(options.expo)) return false;
        } else if (arg == "--blend") {
            if (!value(options.blend)) return false;
        } else if (arg == "--strength") {
            if (!value(text)) return false;
            options.strength = std::strtof(text.c_str(), nullptr);
        } else if (arg == "--frames") {
            if (!value(text)) return false;
            options.frames = std::atoi(text.c_str());
        } else if (arg == "--out") {
            if (!value(options.out)) return false;
        } else if (arg.rfind("--", 0) == 0) {
            std::cout << "Unknown option: " << arg << std::endl;
            return false;
        } else {
            options.inputs.push_back(arg);
        }
    }
    return options.inputs.size() >= 2;
}

int runReference(const ReferenceOptions& options) {
    cv::Ptr<cv::WarperCreator> warper = createWarperCreator(options.warp);
    cv::Ptr<cv::detail::SeamFinder> seamFinder = seamFinderNamed(options.seam);
    int compensatorType = typeNamed(kExposureCompensators, options.expo);
    int blendType = typeNamed(kBlendTypes, options.blend);
    cv::Ptr<cv::Feature2D> finder = featureFinderNamed(options.features);
    if (!warper || !seamFinder || compensatorType < 0 || blendType < 0) {
        std::cout << "Unknown warp, seam, exposure or blend name." << std::endl;
        return 1;
    }
    if (!finder) {
        std::cout << "Feature type not available in this build: " << options.features << std::endl;
        return 2;
    }

    Clock::time_point start = Clock::now();
    std::vector<cv::VideoCapture> inputs;
    if (!openInputs(options.inputs, inputs)) return 2;
    double fps = inputs[0].get(cv::CAP_PROP_FPS);

    ReferenceBlender blender(blendType, options.strength);
    cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
    stitcher->setRegistrationResol(kWorkMegapix);
    stitcher->setSeamEstimationResol(kSeamMegapix);
    stitcher->setCompositingResol(cv::Stitcher::ORIG_RESOL);
    stitcher->setPanoConfidenceThresh(kConfidenceThreshold);
    stitcher->setFeaturesFinder(finder);
    stitcher->setFeaturesMatcher(cv::makePtr<cv::detail::BestOf2NearestMatcher>(false, kMatchConfidence));
    stitcher->setBundleAdjuster(cv::makePtr<cv::detail::BundleAdjusterRay>());
    stitcher->setWaveCorrection(true);
    stitcher->setWaveCorrectKind(cv::detail::WAVE_CORRECT_HORIZ);
    stitcher->setWarper(warper);
    stitcher->setSeamFinder(seamFinder);
    stitcher->setExposureCompensator(cv::detail::ExposureCompensator::createDefault(compensatorType));
    stitcher->setBlender(blender.blender);

    std::vector<cv::Mat> frames(inputs.size());
    if (!readFrameSet(inputs, frames)) {
        std::cout << "An input has no first frame." << std::endl;
        return 2;
    }
    cv::setRNGSeed(kMatcherSeed);
    cv::Mat panorama;
    cv::Stitcher::Status status = stitcher->estimateTransform(frames);
    if (status == cv::Stitcher::OK) status = stitcher->composePanorama(frames, panorama);
    if (status != cv::Stitcher::OK) {
        std::cout << "The reference could not stitch the first frame set (cv::Stitcher status " << status
                  << ")." << std::endl;
        return 2;
    }
    blender.tune(panorama.size());
    if (stitcher->composePanorama(frames, panorama) != cv::Stitcher::OK) return 2;

    cv::VideoWriter writer(options.out, cv::VideoWriter::fourcc('M', 'P', '4', 'S'), fps, panorama.size(),
                           true);
    if (!writer.isOpened()) {
        std::cout << "Could not open output: " << options.out << std::endl;
        return 2;
    }
    writer << panorama;
    double calibrationSeconds = secondsSince(start);

    int frameSets = 1;
    Clock::time_point composeStart = Clock::now();
    while ((options.frames <= 0 || frameSets < options.frames) && readFrameSet(inputs, frames)) {
        if (stitcher->composePanorama(frames, panorama) != cv::Stitcher::OK) {
            std::cout << "The reference failed at frame set " << frameSets << "." << std::endl;
            return 2;
        }
        writer << panorama;
        ++frameSets;
    }
    writer.release();
    double composeSeconds = secondsSince(composeStart);
    double totalSeconds = secondsSince(start);
    int composed = frameSets - 1;
    std::printf(
        "reference: %s %s %s %s %s strength %g, panorama %dx%d, %d frame sets in %.2f s "
        "(calibration %.2f s), steady %.3f frame sets/s, whole run %.3f frame sets/s\n",
        options.features.c_str(), options.warp.c_str(), options.expo.c_str(), options.seam.c_str(),
        options.blend.c_str(), options.strength, panorama.cols, panorama.rows, frameSets, totalSeconds,
        calibrationSeconds, composed > 0 ? composed / composeSeconds : 0.0, frameSets / totalSeconds);
    std::fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    ReferenceOptions options;
    if (!parseReferenceOptions(argc, argv, options)) {
        std::cout
            << "Usage: scenecast-reference-stitcher [--features surf|orb|sift] [--warp NAME] [--seam NAME] "
               "[--expo NAME] [--blend NAME] [--strength S] [--frames N] [--out FILE] VIDEO1 VIDEO2 [...]"
            << std::endl;
        return 1;
    }
    try {
        return runReference(options);
    } catch (const cv::Exception& error) {
        std::cout << "OpenCV error in the reference: " << error.what() << std::endl;
        return 2;
    }
}
