#include "stitching/run/stitching_run.h"

#include <time.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "stitching/composition/blender.h"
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
      composition(compositionSettingsOf(settings)),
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
    calibration.reset();
    CalibrationPass pass;
    const CheckedCalibration checked = calibrateWithCheckedLayout(video_frames, settings, pass);
    if (!checked.calibrated) {
        if (!checked.verdict.plausible)
            std::cerr << "No calibration gave a plausible camera layout: " << checked.verdict.reason
                      << std::endl;
        fail("Cannot stitch videos together.");
        return CycleEnd::Failed;
    }
    calibration = std::make_shared<const Calibration>(calibrationOf(pass));
    cv::Mat result, result_mask;
    Blender(*calibration, composition).compose(video_frames, result, result_mask);
    if (result.empty() || (result.rows == 1 && result.cols == 1)) {
        fail("Cannot stitch videos together.");
        return CycleEnd::Failed;
    }
    layoutRecord.add(checked.layout, frameNumber);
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
        if (handOff() == CycleEnd::Failed) return CycleEnd::Failed;
    return CycleEnd::Done;
}

StitchingRun::CycleEnd StitchingRun::handOff() {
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
        startWorker(feed, plan.frameSetsPerWorker);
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

void StitchingRun::startWorker(std::shared_ptr<FrameFeed> feed, int frameSets) {
    workers.start(
        [this, feed = std::move(feed), calibration = calibration, settings = composition,
         size = cv::Size(width, height)](std::vector<cv::Mat>&, int begin) {
            const SlotSink publish = [this](int slot, cv::Mat panorama) {
                workers.publish(slot, std::move(panorama));
            };
            blendThread(*feed, calibration, settings, {publish, begin, size});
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
