/*
 * Writes a synthetic sample to a directory: an optional panorama video, one video per camera, and
 * a truth file. writeSample() checks the options, builds one scene, and renders and encodes each
 * video on a thread of its own, all of them reading that scene. After the threads are joined it
 * collects their errors, and only when there are none does it write the truth file. An error from
 * a video or the truth file removes the videos and returns false, with one line on standard error.
 */
#include "SampleWriter.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <opencv2/videoio.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "SampleScene.h"
#include "TruthFile.h"

namespace sample {
namespace {

namespace fs = std::filesystem;

// Motion JPEG: every decoder here reads it, frames are independent (an unchanged region decodes to the same
// pixels in every frame, which frame differencing relies on) and it encodes fast.
const int kFourcc = cv::VideoWriter::fourcc('M', 'J', 'P', 'G');

struct VideoJob {
    fs::path path;
    // Called with the frame number, counted from 0, on the job's own thread.
    std::function<cv::Mat(int)> frame;
    std::string error;
};

void printFailure(const std::string& message) { std::cerr << "scenecast-sample: " << message << std::endl; }

void writeVideo(VideoJob& job, const SceneOptions& options, cv::Size size) {
    try {
        cv::VideoWriter writer(job.path.string(), cv::CAP_FFMPEG, kFourcc, options.fps, size);
        if (!writer.isOpened()) {
            job.error = "cannot write " + job.path.string();
            return;
        }
        for (int frame = 0; frame < options.frames; ++frame) writer.write(job.frame(frame));
    } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the whole program, so it becomes text
        // for writeSample() to read after the join.
        job.error = "writing " + job.path.string() + " failed: " + e.what();
    }
}

bool writeText(const fs::path& path, const std::string& text, std::string& error) {
    // Written beside the target and renamed, so a reader never sees half a file.
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing first lets the test below see a failed final flush as well.
        out.close();
        if (!out) {
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::error_code code;
    fs::rename(temporary, path, code);
    if (code) error = "cannot write " + path.string() + ": " + code.message();
    return !code;
}

void removeAll(const std::vector<fs::path>& paths) {
    std::error_code ignored;
    for (const fs::path& path : paths) fs::remove(path, ignored);
}

}  // namespace

std::string panoramaFileName() { return "panorama.avi"; }
std::string cameraFileName(int camera) { return "camera" + std::to_string(camera + 1) + ".avi"; }
std::string truthFileName() { return "truth.json"; }

bool writeSample(const SceneOptions& options, const std::string& dir, bool withPanorama) {
    const std::string problem = checkSceneOptions(options);
    if (!problem.empty()) {
        printFailure(problem);
        return false;
    }
    if (!withPanorama && options.cameras == 0) {
        printFailure("nothing to write: no panorama and no cameras");
        return false;
    }
    std::error_code code;
    fs::create_directories(dir, code);
    if (code || !fs::is_directory(dir)) {
        printFailure("cannot create output directory " + dir + (code ? ": " + code.message() : ""));
        return false;
    }

    try {
        const SampleScene scene(options);
        std::vector<VideoJob> jobs;
        std::vector<cv::Size> sizes;
        if (withPanorama) {
            jobs.push_back(
                {fs::path(dir) / panoramaFileName(), [&](int k) { return scene.panoramaFrame(k); }, ""});
            sizes.emplace_back(options.width, options.height);
        }
        for (int camera = 0; camera < scene.rig().count(); ++camera) {
            // The camera number is copied because the loop variable changes before the threads
            // run; the scene outlives them and is shared by reference.
            jobs.push_back({fs::path(dir) / cameraFileName(camera),
                            [&scene, camera](int k) { return scene.cameraFrame(camera, k); }, ""});
            sizes.emplace_back(options.cameraWidth, options.cameraHeight);
        }
        // One thread per video: rendering and encoding of the streams overlap.
        std::vector<std::thread> threads;
        // Started only once jobs is complete: the threads hold references to its elements, and a
        // growing vector would move them.
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            threads.emplace_back([&, i] { writeVideo(jobs[i], options, sizes[i]); });
        }
        // The join must come before the errors are read, and before jobs and scene go out of
        // scope.
        for (std::thread& thread : threads) thread.join();

        std::vector<fs::path> written;
        std::string error;
        for (const VideoJob& job : jobs) {
            written.push_back(job.path);
            // Every path is kept for the clean-up, even a failed one, but only the first error in
            // job order is reported.
            if (error.empty()) error = job.error;
        }
        // A failure here also lands in error, so the next test handles it like a failed video.
        if (error.empty()) writeText(fs::path(dir) / truthFileName(), truthJson(scene, withPanorama), error);
        if (!error.empty()) {
            removeAll(written);
            printFailure(error);
            return false;
        }
    } catch (const std::exception& e) {
        printFailure(std::string("cannot make the sample scene: ") + e.what());
        return false;
    }
    return true;
}

}  // namespace sample
