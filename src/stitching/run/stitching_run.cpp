#include "stitching/run/stitching_run.h"

#include <time.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "stitching/run/blend_thread.h"
#include "stitching/run/describe_failure.h"
#include "stitching/run/hand_off.h"

namespace {

void say(const std::string& line) { std::cout << line << std::endl; }

size_t frameSetBytes(const std::vector<cv::Mat>& frameSet) {
    size_t bytes = 0;
    for (const cv::Mat& frame : frameSet) bytes += frame.total() * frame.elemSize();
    return bytes;
}

}  // namespace

StitchingRun::StitchingRun(const StitchingSettings& settings, std::vector<std::string> paths)
    : settings(settings),
      paths(std::move(paths)),
      no_of_videos(static_cast<int>(this->paths.size())),
      workers([this](const cv::Mat& panorama) { outputVideo << panorama; }),
      readAhead(stitchingMemoryBudget()) {}

int StitchingRun::run() {
    timespec start{}, finish{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (!openInputs()) return -1;

    fps = inputs.firstFrameRate();
    FrameBudget budget = frameBudget(minimumFrames(inputs.frameCounts()), fps, settings.lengthToStitch,
                                     settings.redoStitching);
    noOfFrames = budget.noOfFrames;
    redoFrames = budget.redoFrames;

    try {
        while (frameNumber < noOfFrames && !frameEmpty)
            if (runCycle() == CycleEnd::Failed) return -1;
        // Also without an active worker: calibration panoramas may still wait in their slots.
        if (workers.pendingSlots() > 0 && !joinAndWrite()) return -1;
    } catch (const std::exception& error) {
        return fail("Cannot stitch videos together: " + describeFailure(error) + ".");
    }

    clock_gettime(CLOCK_MONOTONIC, &finish);
    double elapsed = (finish.tv_sec - start.tv_sec) + (finish.tv_nsec - start.tv_nsec) / 1000000000.0;
    outputVideo.release();
    std::printf("Stitching took %f seconds.\n", elapsed);
    std::fflush(stdout);
    say("Done stitching.");
    return 0;
}

bool StitchingRun::openInputs() {
    const int unopened = inputs.open(paths);
    if (unopened < 0) return true;
    say("Could not open video #" + std::to_string(unopened + 1) + "!");
    return false;
}

StitchingRun::CycleEnd StitchingRun::runCycle() {
    if (!inputs.read(video_frames, false)) {
        frameEmpty = true;
        return CycleEnd::Done;
    }
    CycleCalibration calibration;
    cv::Mat result;
    bool composed = calibrateAndCompose(video_frames, no_of_videos, settings, calibration, result);
    if (!composed || result.empty() || (result.rows == 1 && result.cols == 1)) {
        fail("Cannot stitch videos together.");
        return CycleEnd::Failed;
    }
    if (!initialise && !openOutput(result)) return CycleEnd::Failed;
    normaliseSize(result, width, height);
    // Never past the last slot: a full slot vector is written out first.
    if (!workers.hasRoomFor(1) && !joinAndWrite()) return CycleEnd::Failed;
    workers.store(result);
    readAhead.setSizes(frameSetBytes(video_frames), result.total() * result.elemSize());
    readAhead.stored();
    ++frameNumber;
    if (!initialise) {
        printProperties(result);
        initialise = true;
    }

    frames_to_stitch = framesToHandOff(redoFrames, frameNumber, noOfFrames);
    while (frames_to_stitch > 0 && !frameEmpty)
        if (handOff(calibration) == CycleEnd::Failed) return CycleEnd::Failed;
    return CycleEnd::Done;
}

StitchingRun::CycleEnd StitchingRun::handOff(const CycleCalibration& calibration) {
    HandOff plan = planHandOff(frames_to_stitch, workers.activeWorkers());
    bool roomForBatches = workers.hasRoomFor(plan.workers * plan.frameSetsPerWorker);
    if ((plan.joinFirst || !roomForBatches) && !joinAndWrite()) return CycleEnd::Failed;
    for (int w = 0; w < plan.workers && !frameEmpty; ++w) {
        // Frames read ahead wait in memory until a join-and-write; past the budget, that join comes first.
        if (readAhead.joinBefore(plan.frameSetsPerWorker, workers.activeWorkers()) && !joinAndWrite())
            return CycleEnd::Failed;
        std::vector<cv::Mat> frameSet;
        if (!inputs.read(frameSet, settings.showStitchSeam)) {
            frameEmpty = true;
            break;
        }
        // The worker starts on the first frame set at once and takes the rest of its batch as it is read.
        auto feed = std::make_shared<FrameFeed>();
        feed->push(std::move(frameSet));
        startWorker(calibration, feed, plan.frameSetsPerWorker);
        int frameSets = feedBatch(*feed, plan.frameSetsPerWorker);
        // An input that ends inside a batch ends the run; the complete frame sets before it still go out.
        if (frameSets < plan.frameSetsPerWorker) {
            frameEmpty = true;
            workers.shrinkLast(frameSets);
        }
        readAhead.handedOff(frameSets);
        frameNumber += frameSets;
        frames_to_stitch -= frameSets;
    }
    return CycleEnd::Done;
}

void StitchingRun::startWorker(const CycleCalibration& c, std::shared_ptr<FrameFeed> feed, int frameSets) {
    workers.start(
        [feed = std::move(feed), cameras = c.handOffCameras, corners = c.corners, sizes = c.sizes,
         compensator = c.compensator, masks = c.masks_warped, blend_type = settings.blend_type,
         try_gpu = settings.try_gpu, blend_strength = settings.blend_strength, work_scale = c.work_scale,
         warp_scale = c.handOffWarpScale, warper_creator = c.warper_creator, n = no_of_videos,
         full_sizes = c.full_image_sizes, w = width, h = height,
         this](std::vector<cv::Mat>&, int begin) mutable {
            const SlotSink publish = [this](int slot, cv::Mat panorama) {
                workers.publish(slot, std::move(panorama));
            };
            blendThread(*feed, std::move(cameras), std::move(corners), std::move(sizes), compensator,
                        std::move(masks), blend_type, try_gpu, blend_strength, publish, begin, work_scale,
                        warp_scale, warper_creator, n, std::move(full_sizes), w, h);
        },
        frameSets);
}

int StitchingRun::feedBatch(FrameFeed& feed, int frameSets) {
    int fed = 1;  // the caller's first frame set
    try {
        std::vector<cv::Mat> frameSet;
        for (; fed < frameSets && inputs.read(frameSet, settings.showStitchSeam); ++fed)
            feed.push(std::move(frameSet));
    } catch (...) {
        // The worker must not wait for frames that never come, nor its join for slots it never fills.
        feed.close();
        workers.shrinkLast(fed);
        throw;
    }
    feed.close();
    return fed;
}

bool StitchingRun::joinAndWrite() {
    workers.joinAndWrite(frameNumber, noOfFrames);
    readAhead.joined();
    if (!workers.failed()) return true;
    fail("Cannot stitch videos together: " + workers.failureReason() + ".");
    return false;
}

bool StitchingRun::openOutput(const cv::Mat& firstPanorama) {
    outputVideo.open(OUTPUT_VIDEO, cv::VideoWriter::fourcc('M', 'P', '4', 'S'), fps, firstPanorama.size(),
                     true);
    if (!outputVideo.isOpened()) {
        say("Could not open output video for writing.");
        return false;
    }
    width = firstPanorama.cols;
    height = firstPanorama.rows;
    return true;
}

void StitchingRun::printProperties(const cv::Mat& panorama) const {
    say("----- Stitched Video Properties -----");
    say("Output frame resolution: Width = " + std::to_string(panorama.cols) + " Height = " +
        std::to_string(panorama.rows) + " of # of frames total: " + std::to_string(noOfFrames));
    std::cout << "FPS: " << fps << std::endl;
}

// Every failure ends here: the workers are joined and what they composed before the failure is written in
// order, so the file holds an unbroken prefix of the input and is closed properly.
int StitchingRun::fail(const std::string& message) {
    bool workersFailedBefore = workers.failed();
    try {
        if (workers.pendingSlots() > 0 && !workersFailedBefore) workers.joinAndWrite(frameNumber, noOfFrames);
    } catch (const std::exception& error) {
        say("Could not write the composed frame sets: " + describeFailure(error) + ".");
    }
    outputVideo.release();
    say(message);
    if (workers.failed() && !workersFailedBefore)
        say("A blend worker failed as well: " + workers.failureReason() + ".");
    if (workers.framesWritten() > 0)
        say("The first " + std::to_string(workers.framesWritten()) + " frame sets were written to " +
            OUTPUT_VIDEO + ".");
    return -1;
}
