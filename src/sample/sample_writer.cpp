#include "sample_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <opencv2/videoio.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/pending_file.h"
#include "common/stop_request.h"
#include "common/video_length.h"
#include "sample_scene.h"
#include "truth_file.h"

namespace sample {
namespace {

namespace fs = std::filesystem;

// Motion JPEG: every decoder here reads it, frames are independent (an unchanged region decodes to the same
// pixels in every frame, which frame differencing relies on) and it encodes fast.
const int kFourcc = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');

// The frames every video of a sample writes. When a stop is asked for, the limit becomes the frame after
// the furthest one any video has begun, so every video, and the truth file, ends at the same frame.
class SharedFrameLimit {
  public:
    explicit SharedFrameLimit(int frames) : limit(frames) {}

    bool mayWrite(int frame) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!stopped && StopRequest::requested()) {
            stopped = true;
            limit = std::min(limit, furthest + 1);
        }
        if (frame >= limit) return false;
        furthest = std::max(furthest, frame);
        return true;
    }
    int frames() const { return limit; }
    bool wasStopped() const { return stopped; }

  private:
    std::mutex mutex;
    int limit;
    int furthest = -1;
    bool stopped = false;
};

struct VideoJob {
    std::unique_ptr<PendingFile> file;
    std::function<cv::Mat(int)> frame;
    cv::Size size;
    std::string error;
};

void printFailure(const std::string& message) { std::cerr << "scenecast-sample: " << message << std::endl; }

void writeVideo(VideoJob& job, const SceneOptions& options, SharedFrameLimit& limit) {
    try {
        cv::VideoWriter writer(job.file->path(), cv::CAP_FFMPEG, kFourcc, options.fps, job.size);
        if (!writer.isOpened()) {
            job.error = "cannot write " + job.file->finalPath();
            return;
        }
        for (int frame = 0; limit.mayWrite(frame); ++frame) writer.write(job.frame(frame));
    } catch (const std::exception& e) {
        job.error = "writing " + job.file->finalPath() + " failed: " + e.what();
    }
}

// The writer reports nothing about its writes: a file that does not hold every frame after closing met a
// full disk or another write error.
std::string checkWritten(const VideoJob& job, int frames) {
    if (holdsFrames(job.file->path(), frames)) return "";
    return "cannot write " + job.file->finalPath() + ": the closed file does not hold the " +
           std::to_string(frames) + " frames written (is the disk full?)";
}

std::string writeText(PendingFile& file, const std::string& text) {
    std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out) return "";
    return "cannot write " + file.finalPath() + ": " + std::strerror(errno);
}

std::vector<VideoJob> videoJobs(const SampleScene& scene, const SceneOptions& options, const std::string& dir,
                                bool withPanorama) {
    std::vector<VideoJob> jobs;
    if (withPanorama) {
        jobs.push_back({std::make_unique<PendingFile>((fs::path(dir) / panoramaFileName()).string()),
                        [&scene](int k) { return scene.panoramaFrame(k); },
                        {options.width, options.height},
                        ""});
    }
    for (int camera = 0; camera < scene.rig().count(); ++camera) {
        jobs.push_back({std::make_unique<PendingFile>((fs::path(dir) / cameraFileName(camera)).string()),
                        [&scene, camera](int k) { return scene.cameraFrame(camera, k); },
                        {options.cameraWidth, options.cameraHeight},
                        ""});
    }
    return jobs;
}

// Renders and writes every video, then the truth for the frames they hold, all aside; puts them under their
// names only when every one is whole.
SampleOutcome writeScene(const SampleScene& scene, const SceneOptions& options, const std::string& dir,
                         bool withPanorama, int& framesWritten) {
    std::vector<VideoJob> jobs = videoJobs(scene, options, dir, withPanorama);
    SharedFrameLimit limit(options.frames);
    // One thread per video: rendering and encoding of the streams overlap.
    std::vector<std::thread> threads;
    for (VideoJob& job : jobs) threads.emplace_back([&] { writeVideo(job, options, limit); });
    for (std::thread& thread : threads) thread.join();
    framesWritten = limit.frames();

    std::string error;
    for (const VideoJob& job : jobs) {
        if (error.empty()) error = job.error;
    }
    if (error.empty() && framesWritten == 0) return SampleOutcome::stopped;
    for (const VideoJob& job : jobs) {
        if (error.empty()) error = checkWritten(job, framesWritten);
    }
    PendingFile truth((fs::path(dir) / truthFileName()).string());
    if (error.empty()) error = writeText(truth, truthJson(scene, withPanorama, framesWritten));
    for (VideoJob& job : jobs) {
        if (error.empty()) job.file->commit(error);
    }
    if (error.empty()) truth.commit(error);
    if (!error.empty()) {
        printFailure(error);
        return SampleOutcome::failed;
    }
    return limit.wasStopped() ? SampleOutcome::stopped : SampleOutcome::written;
}

}  // namespace

std::string panoramaFileName() { return "panorama.avi"; }
std::string cameraFileName(int camera) { return "camera" + std::to_string(camera + 1) + ".avi"; }
std::string truthFileName() { return "truth.json"; }

SampleOutcome writeSampleFiles(const SceneOptions& options, const std::string& dir, bool withPanorama,
                               int& framesWritten) {
    framesWritten = 0;
    const std::string problem = checkSceneOptions(options);
    if (!problem.empty()) {
        printFailure(problem);
        return SampleOutcome::failed;
    }
    if (!withPanorama && options.cameras == 0) {
        printFailure("nothing to write: no panorama and no cameras");
        return SampleOutcome::failed;
    }
    std::error_code code;
    fs::create_directories(dir, code);
    if (code || !fs::is_directory(dir)) {
        printFailure("cannot create output directory " + dir + (code ? ": " + code.message() : ""));
        return SampleOutcome::failed;
    }
    try {
        const SampleScene scene(options);
        return writeScene(scene, options, dir, withPanorama, framesWritten);
    } catch (const std::exception& e) {
        printFailure(std::string("cannot make the sample scene: ") + e.what());
        return SampleOutcome::failed;
    }
}

bool writeSample(const SceneOptions& options, const std::string& dir, bool withPanorama) {
    int framesWritten = 0;
    return writeSampleFiles(options, dir, withPanorama, framesWritten) == SampleOutcome::written;
}

}  // namespace sample
