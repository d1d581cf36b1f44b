// How well the virtual camera follows the action on realistic sample scenes, as a user runs the tools:
// each scene's cameras are stitched by scenecast-stitch, the stitched panorama is tracked by
// scenecast-track with each detector, and panned by scenecast-pan. Per scene and detector it prints
//   hit rate    frames with the subject at least half visible on which a detection lies within half the
//               subject's width of its true tracker point,
//   false rate  detections farther away than that, or on frames without the subject,
//   window      frames with the subject at least half visible whose panned 800x600 window holds the
//               subject's centre, and (where the subject is narrower and lower than the window) all of it,
// beside the goals for the background detector. The truth, given in the sample's own panorama, is carried
// into the stitched panorama by a local affine fit to features matched between the two; the window's place
// on each frame is found by matching the panned frame against the stitched one.
//
// usage: scenecast-bench-tracking-scenes [--frames N] [--camera-width W --camera-height H] [--scene NAME]
//                                        [--dir DIR (kept)]
// Exit status 2 when a program fails on a scene; goals missed are only reported.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sample/sample_scene.h"
#include "truth_mapper.h"

namespace {

namespace fs = std::filesystem;
using sample::SceneOptions;

constexpr double kGoalHit = 0.95, kGoalFalse = 0.03, kGoalCentreInWindow = 0.97;
const cv::Size kWindow(800, 600);
constexpr int kWindowSearchShrink = 4;

struct Scene {
    std::string name;
    SceneOptions options;
};

std::vector<Scene> scenes(int frames, int cameraWidth, int cameraHeight) {
    using sample::SubjectKind;
    using sample::SubjectPath;
    SceneOptions base;
    base.frames = frames;
    base.cameras = 3;
    base.cameraWidth = cameraWidth;
    base.cameraHeight = cameraHeight;
    base.width = cameraWidth * 12 / 5 / 2 * 2;
    base.height = cameraHeight * 6 / 5 / 2 * 2;
    const auto walker = [&](double area, double speed, SubjectPath path) {
        SceneOptions o = base;
        o.subject = SubjectKind::Walker;
        o.subjectAreaPercent = area;
        o.subjectSpeed = speed;
        o.path = path;
        return o;
    };
    std::vector<Scene> list;
    list.push_back({"spotted", base});
    list.push_back({"walker-crossing", walker(4, 300, SubjectPath::Crossing)});
    SceneOptions small = walker(0.7, 120, SubjectPath::BackAndForth);
    small.noise = 6;
    list.push_back({"small-noisy", small});
    SceneOptions lake = walker(7, 200, SubjectPath::StopAndGo);
    lake.water = lake.foliage = true;
    list.push_back({"large-lake-stopgo", lake});
    SceneOptions fast = walker(3, 900, SubjectPath::LeaveAndReturn);
    fast.drift = true;
    list.push_back({"fast-leaving-drift", fast});
    SceneOptions crowd = walker(4, 250, SubjectPath::BackAndForth);
    crowd.water = crowd.foliage = crowd.drift = crowd.passerBy = true;
    crowd.noise = 4;
    list.push_back({"everything-passer-by", crowd});
    return list;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

bool run(const std::string& directory, const std::string& command, const std::string& log) {
    const std::string line = "cd " + quoted(directory) + " && " + command + " >" + quoted(log) + " 2>&1";
    return std::system(line.c_str()) == 0;
}

cv::Mat firstFrame(const std::string& video) {
    cv::VideoCapture capture(video);
    cv::Mat frame;
    capture.read(frame);
    return frame;
}

// The subject on one frame, in the stitched panorama.
struct Truth {
    double visible = 0;  // share of its box inside the scene
    cv::Rect2d box;      // the visible part's box
    cv::Point2d trackerPoint, centre;
    double width = 0;
};

std::vector<Truth> mapTruth(const sample::SampleScene& scene, const TruthMapper& mapper) {
    const SceneOptions& o = scene.options();
    const cv::Rect2d panorama(0, 0, o.width, o.height);
    std::vector<Truth> truths(o.frames);
    for (int frame = 0; frame < o.frames; ++frame) {
        const cv::Rect2d whole = scene.subjectBox(frame);
        const cv::Rect2d seen = whole & panorama;
        Truth& truth = truths[frame];
        truth.visible = whole.area() > 0 ? seen.area() / whole.area() : 0;
        if (truth.visible <= 0) continue;
        cv::Point2d corners[2];
        const cv::Point2d ends[2] = {seen.tl(), seen.br()};
        bool mapped = true;
        for (int i = 0; i < 2; ++i) mapped = mapped && mapper.map(ends[i], corners[i]);
        if (!mapped) {
            truth.visible = -1;  // cannot be told: left out of every figure
            continue;
        }
        truth.box = cv::Rect2d(corners[0], corners[1]);
        truth.width = truth.box.width * whole.width / seen.width;
        truth.trackerPoint =
            cv::Point2d(truth.box.x + truth.box.width / 2, truth.box.y + truth.box.height / 3);
        truth.centre = (truth.box.tl() + truth.box.br()) / 2;
    }
    return truths;
}

struct Detection {
    bool lined = false;  // the tracker wrote a line for the frame (frames 3 to N-2 of N)
    bool found = false;
    cv::Point2d point;
};

// Tracker line k is video frame k + 1.
std::vector<Detection> readTracker(const std::string& path, int frames) {
    std::vector<Detection> detections(frames);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int number = 0;
        double x = 0, y = 0;
        if (!(fields >> number)) continue;
        const int frame = number + 1;
        if (frame < 0 || frame >= frames) continue;
        detections[frame].lined = true;
        if (fields >> x >> y) detections[frame] = {true, true, {x, y}};
    }
    return detections;
}

// The window's top-left corner on every frame of the panned video, found in the stitched frame.
std::vector<cv::Point> findWindows(const std::string& stitched, const std::string& panned, int frames) {
    std::vector<cv::Point> corners;
    cv::VideoCapture whole(stitched), view(panned);
    cv::Mat wholeFrame, viewFrame, wholeSmall, viewSmall, score;
    for (int frame = 0; frame < frames && whole.read(wholeFrame) && view.read(viewFrame); ++frame) {
        cv::resize(wholeFrame, wholeSmall, wholeFrame.size() / kWindowSearchShrink, 0, 0, cv::INTER_AREA);
        cv::resize(viewFrame, viewSmall, viewFrame.size() / kWindowSearchShrink, 0, 0, cv::INTER_AREA);
        cv::matchTemplate(wholeSmall, viewSmall, score, cv::TM_SQDIFF);
        cv::Point best;
        cv::minMaxLoc(score, nullptr, nullptr, &best, nullptr);
        corners.push_back(best * kWindowSearchShrink);
    }
    return corners;
}

struct Figures {
    int subjectFrames = 0, hits = 0, detections = 0, falseDetections = 0;
    int windowFrames = 0, centreInside = 0, wholeFrames = 0, wholeInside = 0;
    double hitRate() const { return subjectFrames ? double(hits) / subjectFrames : 0; }
    double falseRate() const { return detections ? double(falseDetections) / detections : 0; }
    double centreRate() const { return windowFrames ? double(centreInside) / windowFrames : 0; }
    double wholeRate() const { return wholeFrames ? double(wholeInside) / wholeFrames : 0; }
};

Figures measure(const std::vector<Truth>& truths, const std::vector<Detection>& detections,
                const std::vector<cv::Point>& windows) {
    Figures f;
    for (std::size_t frame = 0; frame < truths.size(); ++frame) {
        const Truth& truth = truths[frame];
        if (truth.visible < 0 || !detections[frame].lined) continue;
        const bool subject = truth.visible >= 0.5;
        const Detection& detection = detections[frame];
        const bool near = truth.visible > 0 && detection.found &&
                          cv::norm(detection.point - truth.trackerPoint) <= truth.width / 2;
        f.subjectFrames += subject;
        f.hits += subject && near;
        if (detection.found) {
            ++f.detections;
            f.falseDetections += !near;
        }
        if (!subject || frame >= windows.size()) continue;
        const cv::Rect2d window(windows[frame], kWindow);
        ++f.windowFrames;
        f.centreInside += window.contains(truth.centre);
        if (truth.box.width < kWindow.width && truth.box.height < kWindow.height) {
            ++f.wholeFrames;
            f.wholeInside += (truth.box & window).area() >= truth.box.area() - 1;
        }
    }
    return f;
}

std::string percent(double share) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << 100 * share << "%";
    return text.str();
}

struct Settings {
    int frames = 150, cameraWidth = 1280, cameraHeight = 720;
    std::string only, directory;
};

bool parse(int argc, char** argv, Settings& settings) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--frames")
            settings.frames = std::atoi(value.c_str());
        else if (key == "--camera-width")
            settings.cameraWidth = std::atoi(value.c_str());
        else if (key == "--camera-height")
            settings.cameraHeight = std::atoi(value.c_str());
        else if (key == "--scene")
            settings.only = value;
        else if (key == "--dir")
            settings.directory = value;
        else
            return false;
    }
    return argc % 2 == 1 && settings.frames >= 10;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::cout
            << "usage: scenecast-bench-tracking-scenes [--frames N] [--camera-width W --camera-height H] "
               "[--scene NAME] [--dir DIR]"
            << std::endl;
        return 2;
    }
    const bool keep = !settings.directory.empty();
    const fs::path root =
        keep ? fs::path(settings.directory) : fs::temp_directory_path() / "scenecast-bench-scenes";
    setenv("OPENCV_LOG_LEVEL", "ERROR", 1);
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 1);
    std::cout << "conditions: 3 sample cameras of " << settings.cameraWidth << "x" << settings.cameraHeight
              << ", " << settings.frames
              << " frames at 25 fps, stitched by scenecast-stitch with its defaults, tracked by "
              << "scenecast-track, panned by scenecast-pan (800x600)" << std::endl;
    std::cout << "goals for the background detector on every scene: hit >= " << percent(kGoalHit)
              << ", false <= " << percent(kGoalFalse)
              << ", centre in window >= " << percent(kGoalCentreInWindow) << std::endl;
    bool allMet = true, stepFailed = false;
    for (const Scene& scene : scenes(settings.frames, settings.cameraWidth, settings.cameraHeight)) {
        if (!settings.only.empty() && scene.name != settings.only) continue;
        const fs::path dir = root / scene.name;
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
        if (!sample::writeSample(scene.options, (dir / "sample").string(), true)) return 1;
        fs::create_directory_symlink(fs::path(SCENECAST_SOURCE_DIR) / "src" / "panning",
                                     dir / "src" / "panning");
        const std::string d = dir.string();
        if (!run(d,
                 quoted(SCENECAST_STITCH_PROGRAM) +
                     " sample/camera1.avi sample/camera2.avi sample/camera3.avi",
                 "stitch.log")) {
            std::cout << scene.name << ": scenecast-stitch failed, see " << d << "/stitch.log" << std::endl;
            allMet = false;
            stepFailed = true;
            continue;
        }
        const sample::SampleScene truthScene(scene.options);
        const cv::Mat stitchedFirst = firstFrame(d + "/stitchedVideo.mpeg");
        const TruthMapper mapper(truthScene.panoramaFrame(0), stitchedFirst);
        const std::vector<Truth> truths = mapTruth(truthScene, mapper);
        std::cout << scene.name << " (stitched " << stitchedFirst.cols << "x" << stitchedFirst.rows << ", "
                  << mapper.matches() << " truth matches):" << std::endl;
        for (const char* detector : {"background", "differencing"}) {
            const std::string tracker = std::string("tracking_") + detector + ".txt";
            const std::string panned = std::string("panned_") + detector + ".avi";
            const bool tracked = run(d,
                                     quoted(SCENECAST_TRACK_PROGRAM) + " stitchedVideo.mpeg --detector " +
                                         detector + " --output " + tracker,
                                     std::string("track_") + detector + ".log");
            const bool pannedOk =
                tracked &&
                run(d, quoted(SCENECAST_PAN_PROGRAM) + " stitchedVideo.mpeg " + panned + " " + tracker,
                    std::string("pan_") + detector + ".log");
            const Figures f =
                measure(truths, readTracker(d + "/" + tracker, settings.frames),
                        pannedOk ? findWindows(d + "/stitchedVideo.mpeg", d + "/" + panned, settings.frames)
                                 : std::vector<cv::Point>());
            const bool goals = f.hitRate() >= kGoalHit && f.falseRate() <= kGoalFalse &&
                               f.centreRate() >= kGoalCentreInWindow;
            if (std::string(detector) == "background") allMet = allMet && goals && pannedOk;
            stepFailed = stepFailed || !pannedOk;
            std::cout << "  " << std::left << std::setw(13) << detector << std::right << "hit "
                      << std::setw(6) << percent(f.hitRate()) << " of " << f.subjectFrames << ", false "
                      << std::setw(6) << percent(f.falseRate()) << " of " << f.detections
                      << ", centre in window " << std::setw(6) << (pannedOk ? percent(f.centreRate()) : "n/a")
                      << ", whole subject in window " << (f.wholeFrames ? percent(f.wholeRate()) : "n/a")
                      << (std::string(detector) == "background"
                              ? (goals ? "  (goals met)" : "  (goals NOT met)")
                              : "")
                      << std::endl;
        }
        if (!keep) fs::remove_all(dir);
    }
    std::cout << (allMet ? "all goals met" : "some goals not met") << std::endl;
    // Goals missed are figures to read; a program that failed on a scene means the benchmark is broken.
    return stepFailed ? 2 : 0;
}
