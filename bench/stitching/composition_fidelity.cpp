// How close the compositing stage comes to the plain library composition, per blend type: one calibration on
// the first frame set, then every frame set composed both ways and compared (largest difference, PSNR, share
// of differing pixels), next to the coding noise the panorama's MPEG-4 video adds anyway.
//
//   scenecast-composition-fidelity [--frames N] [--out DIR] [camera videos, left to right]
//
// Without videos it renders the sample scene the stitching benchmark uses (3 x 1280x720). With --out it
// writes, for the first frame set, each blend type's panorama both ways and their difference (times 16) as
// PNG files.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "image_fidelity.h"
#include "sample_scene.h"
#include "stitching/calibration_pass.h"
#include "stitching/composition/blender.h"
#include "stitching/run/panorama_writer.h"
#include "straightforward_composition.h"
#include "video_inputs.h"

namespace {

struct Options {
    int frames = 10;
    std::string out;
    std::vector<std::string> inputs;
};

// What each blend type is compared with, and the tolerance it is held to there (see image_fidelity.h).
struct Comparison {
    const char* name;
    const char* file_name;
    int blend_type;
    int reference_scale;  // multi-band: the scale the reference is fed its images at
    FidelityTolerance tolerance;
};
const Comparison kComparisons[] = {
    {"multiband, against the library's blend fed 32x finer", "multiband-finer",
     cv::detail::Blender::MULTI_BAND, kPreciseMultiBandScale, kMultiBandTolerance},
    {"multiband, against the library's blend as it is", "multiband", cv::detail::Blender::MULTI_BAND, 1,
     kMultiBandToleranceAsIs},
    {"feather", "feather", cv::detail::Blender::FEATHER, 1, {0, std::numeric_limits<double>::infinity()}},
    {"no", "no", cv::detail::Blender::NO, 1, {0, std::numeric_limits<double>::infinity()}},
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--frames" || argument == "--out") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (argument == "--out") {
                options.out = value;
                continue;
            }
            char* end = nullptr;
            const long frames = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || frames < 1 || frames > 10000) {
                std::fprintf(stderr, "--frames %s: expected a whole number from 1 to 10000\n", value.c_str());
                return false;
            }
            options.frames = static_cast<int>(frames);
        } else if (argument.rfind("--", 0) == 0) {
            std::fprintf(stderr, "unknown option %s\n", argument.c_str());
            return false;
        } else {
            options.inputs.push_back(argument);
        }
    }
    if (options.inputs.size() == 1) {
        std::fprintf(stderr, "give two camera videos or more, or none for the sample scene\n");
        return false;
    }
    return true;
}

// The frame sets to compare: read from the videos, or rendered.
class FrameSource {
  public:
    explicit FrameSource(const Options& options) : paths(options.inputs) {
        if (paths.empty()) {
            sample::SceneOptions scene;
            scene.width = 3072;
            scene.height = 800;
            scene.cameraWidth = 1280;
            scene.cameraHeight = 720;
            scene.frames = options.frames;
            rendered = std::make_unique<sample::SampleScene>(scene);
        } else if (!openInputs(paths, inputs)) {
            inputs.clear();
            failed = true;
        }
    }
    bool ok() const { return !failed; }
    std::string describe() const {
        if (rendered) return "the sample scene (3 x 1280x720, overlap 0.3)";
        std::string list;
        for (const std::string& path : paths) list += (list.empty() ? "" : ", ") + path;
        return list;
    }
    // False at the end of the shortest input.
    bool next(int index, std::vector<cv::Mat>& frames) {
        const size_t cameras = rendered ? static_cast<size_t>(rendered->options().cameras) : inputs.size();
        frames.assign(cameras, cv::Mat());
        for (size_t c = 0; c < cameras; ++c) {
            if (rendered)
                frames[c] = rendered->cameraFrame(static_cast<int>(c), index);
            else if (!inputs[c].read(frames[c]) || frames[c].empty())
                return false;
        }
        return true;
    }

  private:
    std::vector<std::string> paths;
    std::vector<cv::VideoCapture> inputs;
    std::unique_ptr<sample::SampleScene> rendered;
    bool failed = false;
};

struct Summary {
    int largest = 0;
    double psnr_sum = 0, psnr_min = std::numeric_limits<double>::infinity(), differing_sum = 0;
    int frames = 0;
    void add(const ImageFidelity& f) {
        largest = std::max(largest, f.largest_difference);
        // an identical frame counts as 99 dB in the mean, so one of them does not make the mean infinite
        psnr_sum += std::min(f.psnr, 99.0);
        psnr_min = std::min(psnr_min, f.psnr);
        differing_sum += f.differing_share;
        ++frames;
    }
    double meanPsnr() const { return std::isinf(psnr_min) || frames == 0 ? psnr_min : psnr_sum / frames; }
    ImageFidelity overall() const { return {largest, psnr_min, frames ? differing_sum / frames : 0}; }
};

std::string decibels(double psnr) {
    if (std::isinf(psnr)) return "inf (identical)";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", psnr);
    return text;
}

void writeImages(const std::string& directory, const std::string& name, const cv::Mat& ours,
                 const cv::Mat& reference) {
    cv::Mat difference;
    cv::absdiff(ours, reference, difference);
    difference.convertTo(difference, CV_8U, 16);
    cv::imwrite(directory + "/" + name + "-ours.png", ours);
    cv::imwrite(directory + "/" + name + "-reference.png", reference);
    cv::imwrite(directory + "/" + name + "-difference-x16.png", difference);
}

// What writing the reference panoramas as the run's MPEG-4 video and reading them back changes of them.
Summary codingNoise(const std::vector<cv::Mat>& panoramas, const std::vector<cv::Mat>& masks) {
    Summary noise;
    const std::string path = "/tmp/scenecast-fidelity-" + std::to_string(::getpid()) + ".mpeg";
    const cv::Rect even(0, 0, panoramas[0].cols & ~1, panoramas[0].rows & ~1);
    std::string error;
    std::unique_ptr<PanoramaWriter> writer = PanoramaWriter::open(path, even.size(), {25, 1}, error);
    if (!writer) return noise;
    for (const cv::Mat& panorama : panoramas) writer->write(panorama(even).clone());
    writer->close();
    cv::VideoCapture reader(path);
    cv::Mat decoded;
    for (size_t k = 0; k < panoramas.size() && reader.read(decoded); ++k)
        noise.add(fidelityOf(decoded, panoramas[k](even), masks[k](even)));
    std::remove(path.c_str());
    return noise;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return 2;
    FrameSource source(options);
    if (!source.ok()) return 1;

    std::vector<std::vector<cv::Mat>> frameSets;
    for (int k = 0; k < options.frames; ++k) {
        std::vector<cv::Mat> frames;
        if (!source.next(k, frames)) break;
        frameSets.push_back(frames);
    }
    if (frameSets.empty()) {
        std::fprintf(stderr, "no frame set could be read\n");
        return 1;
    }
    StitchingSettings settings;
    CalibrationPass pass;
    if (!runCalibrationPass(frameSets[0], settings, pass)) {
        std::fprintf(stderr, "the first frame set does not calibrate\n");
        return 1;
    }
    const Calibration calibration = calibrationOf(pass);
    // The run composes on workers with the library's threads off; so does this, for both sides alike.
    cv::setNumThreads(1);

    std::printf(
        "conditions: %zu frame sets of %s, default settings (strength %.0f), calibrated on the first\n",
        frameSets.size(), source.describe().c_str(), settings.blend_strength);
    for (const Comparison& blend : kComparisons) {
        CompositionSettings composition = compositionSettingsOf(settings);
        composition.blend_type = blend.blend_type;
        Blender blender(calibration, composition);
        const FullResolutionLayout& layout = blender.layout();
        const cv::Ptr<cv::detail::RotationWarper> warper =
            calibration.warper_creator->create(layout.warped_image_scale);
        Summary summary;
        std::vector<cv::Mat> references, masks;
        for (size_t k = 0; k < frameSets.size(); ++k) {
            cv::Mat ours, ourMask, referenceMask;
            blender.compose(frameSets[k], ours, ourMask);
            const cv::Mat reference = composeStraightforwardly(
                frameSets[k], *warper, layout, calibration.seam_masks, calibration.compensator,
                blend.blend_type, composition.blend_strength, &referenceMask, blend.reference_scale);
            summary.add(fidelityOf(ours, reference, referenceMask));
            if (k == 0 && !options.out.empty()) writeImages(options.out, blend.file_name, ours, reference);
            references.push_back(reference);
            masks.push_back(referenceMask);
        }
        const ImageFidelity overall = summary.overall();
        std::printf(
            "%s: panorama %dx%d, largest difference %d, PSNR mean %s, min %s, differing pixels %.3f %%; "
            "tolerance largest <= %d, PSNR >= %s: %s\n",
            blend.name, references[0].cols, references[0].rows, overall.largest_difference,
            decibels(summary.meanPsnr()).c_str(), decibels(summary.psnr_min).c_str(),
            100 * overall.differing_share, blend.tolerance.largest_difference,
            decibels(blend.tolerance.min_psnr).c_str(), within(overall, blend.tolerance) ? "met" : "NOT met");
        if (blend.blend_type == cv::detail::Blender::MULTI_BAND && blend.reference_scale == 1) {
            const Summary noise = codingNoise(references, masks);
            if (noise.frames > 0)
                std::printf(
                    "          for scale, the MPEG-4 coding of the output: largest difference %d, PSNR mean "
                    "%s, min %s\n",
                    noise.largest, decibels(noise.meanPsnr()).c_str(), decibels(noise.psnr_min).c_str());
        }
    }
    return 0;
}
