// Tracks a generated 1920 x 1080 sample panorama with both detectors and compares each time with the
// decode-only floor of the same file, measured in the same run: reading every frame with cv::VideoCapture
// and nothing else. Also reports how many of the subject's frames each found within 50 pixels of the true
// position. (Accuracy on realistic scenes, through stitching and panning: scenecast-bench-tracking-scenes.)
//
// usage: scenecast-bench-tracking [--width W] [--height H] [--frames N] [--repeats R] [--dir DIR]
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sample/sample_scene.h"
#include "tracking/Tracking.h"

namespace {

constexpr double kNearTruthPixels = 50;
constexpr double kGoalRatio = 2.0;  // the differencing chain
constexpr double kBackgroundGoalRatio = 1.5;
constexpr double kGoalNearShare = 0.8;
// The first tracker line is numbered 2 and carries the detection of video frame 3 (frames from 0).
constexpr int kFrameOfLine = 1;

struct Settings {
    int width = 1920, height = 1080, frames = 300, repeats = 3;
    std::string directory;
};

bool parse(int argc, char** argv, Settings& settings) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--width")
            settings.width = std::atoi(value);
        else if (key == "--height")
            settings.height = std::atoi(value);
        else if (key == "--frames")
            settings.frames = std::atoi(value);
        else if (key == "--repeats")
            settings.repeats = std::atoi(value);
        else if (key == "--dir")
            settings.directory = value;
        else
            return false;
    }
    return argc % 2 == 1 && settings.frames >= 3 && settings.repeats >= 1;
}

// Cores this process may run on (taskset and cgroup affinity included).
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Best of `repeats` wall-clock times: the least disturbed run is the closest to the code's own cost.
template <class Work>
double bestTime(int repeats, Work work) {
    double best = INFINITY;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
}

int decodeAll(const std::string& video) {
    cv::VideoCapture capture(video);
    cv::Mat frame;
    int frames = 0;
    while (capture.read(frame)) ++frames;
    return frames;
}

int trackQuietly(const std::string& video, const std::string& outputPath, DetectorKind detector) {
    std::ofstream output(outputPath);
    Tracking tracking(video, &output, false);
    TrackingSettings settings;
    settings.detector = detector;
    tracking.setSettings(settings);
    std::ostringstream console;
    std::streambuf* terminal = std::cout.rdbuf(console.rdbuf());
    const int status = tracking.track();
    std::cout.rdbuf(terminal);
    return status;
}

struct Accuracy {
    int subjectFrames = 0, detected = 0, nearTruth = 0;
};

// A subject frame is one whose whole subject lies inside the panorama. The tracker marks the point half
// way across and a third of the way down its box, so it is compared with that point of the true box.
Accuracy measureAccuracy(const sample::SampleScene& scene, const std::string& outputPath) {
    const cv::Rect2d panorama(0, 0, scene.options().width, scene.options().height);
    Accuracy accuracy;
    std::ifstream lines(outputPath);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int number = 0, x = 0, y = 0;
        fields >> number;
        const int frame = number + kFrameOfLine;
        const cv::Rect2d box = scene.subjectBox(frame);
        if ((box & panorama) != box) continue;
        ++accuracy.subjectFrames;
        if (!(fields >> x >> y)) continue;
        ++accuracy.detected;
        const cv::Point2d truth(box.x + box.width / 2, box.y + box.height / 3);
        if (std::hypot(x - truth.x, y - truth.y) <= kNearTruthPixels) ++accuracy.nearTruth;
    }
    return accuracy;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::cout << "usage: scenecast-bench-tracking [--width W] [--height H] [--frames N] [--repeats R] "
                     "[--dir DIR]"
                  << std::endl;
        return 2;
    }
    const bool temporary = settings.directory.empty();
    if (temporary) {
        // Of this process alone: two runs at once (two checkouts' suites) must not share their files.
        settings.directory = (std::filesystem::temp_directory_path() /
                              ("scenecast-bench-tracking-" + std::to_string(getpid())))
                                 .string();
    }
    std::filesystem::create_directories(settings.directory);

    sample::SceneOptions options;
    options.width = settings.width;
    options.height = settings.height;
    options.frames = settings.frames;
    options.cameras = 0;
    const sample::SampleScene scene(options);
    if (!sample::writeSample(options, settings.directory, true)) return 1;
    const std::string video = settings.directory + "/panorama.avi";
    const std::string outputPath = settings.directory + "/tracking_output.txt";

    std::cout << "conditions: sample panorama " << settings.width << "x" << settings.height << ", "
              << settings.frames << " frames, MJPG .avi of "
              << std::filesystem::file_size(video) / (1024 * 1024) << " MiB; " << usableCores()
              << " cores usable, OpenCV threads " << cv::getNumThreads() << "; best of " << settings.repeats
              << " runs, wall time" << std::endl;

    int decoded = 0;
    const double decodeSeconds = bestTime(settings.repeats, [&] { decoded = decodeAll(video); });
    std::cout << "floor (decode only): " << decodeSeconds << " s, " << 1000 * decodeSeconds / decoded
              << " ms/frame" << std::endl;
    struct Detector {
        DetectorKind kind;
        const char* name;
        double goalRatio;
    };
    for (const Detector& detector :
         {Detector{DetectorKind::Differencing, "differencing", kGoalRatio},
          Detector{DetectorKind::Background, "background", kBackgroundGoalRatio}}) {
        int status = 0;
        const double trackSeconds =
            bestTime(settings.repeats, [&] { status = trackQuietly(video, outputPath, detector.kind); });
        if (decoded != settings.frames || status != Tracking::kFinished) {
            std::cout << "error: decoded " << decoded << " of " << settings.frames << " frames, tracking ("
                      << detector.name << ") returned " << status << std::endl;
            return 1;
        }
        const Accuracy accuracy = measureAccuracy(scene, outputPath);
        const double nearShare =
            accuracy.subjectFrames ? double(accuracy.nearTruth) / accuracy.subjectFrames : 0;
        std::cout << "tracking, " << detector.name << ": " << trackSeconds << " s, "
                  << 1000 * trackSeconds / decoded << " ms/frame; ratio tracking/floor "
                  << trackSeconds / decodeSeconds << " (goal <= " << detector.goalRatio << ")" << std::endl;
        std::cout << "  subject frames within " << kNearTruthPixels
                  << " px of the truth: " << accuracy.nearTruth << " of " << accuracy.subjectFrames << " = "
                  << 100 * nearShare << "% (goal >= " << 100 * kGoalNearShare
                  << "%); detections on subject frames: " << accuracy.detected << std::endl;
    }
    if (temporary) std::filesystem::remove_all(settings.directory);
    return 0;
}
