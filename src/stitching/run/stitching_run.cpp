#include "stitching/run/stitching_run.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <opencv2/core/utility.hpp>
#include <sstream>

#include "common/shell_words.h"
#include "common/start_timeline.h"
#include "common/stop_request.h"
#include "console/console_options.h"
#include "stitching/calibration_progress.h"
#include "stitching/camera_order_line.h"
#include "stitching/run/calibration_search.h"
#include "stitching/run/describe_failure.h"
#include "stitching/run/hand_off.h"
#include "stitching/run/input_check.h"
#include "stitching/run/memory_budget.h"
#include "stitching/run/segment_frames.h"

namespace {

// Frame sets decoded ahead while the first calibration runs: its frame set is in hand, and what the run can
// afford is known only once the first panorama is composed.
constexpr int kReadAheadBeforeTheFirstPanorama = 2;

void say(const std::string& line) { std::cout << line << std::endl; }
void warn(const std::string& line) { std::cerr << line << std::endl; }

// Composing a frame set allocates and frees panorama-sized buffers (the blenders' pyramids and sums). With an
// allocator arena per thread, and buffers above its mmap threshold, each of them is mapped afresh and its
// pages faulted in and zeroed, which cost a fifth of the run's processor time; a few shared arenas that keep
// what is freed serve every worker's next frame set from memory already touched.
constexpr int kAllocatorArenas = 2;
constexpr int kLargestPooledBuffer = 32 * 1024 * 1024;  // the allocator's upper limit on 64-bit systems
constexpr int kKeepFreedMemory = 1024 * 1024 * 1024;

void keepFreedBuffersForReuse() {
    mallopt(M_ARENA_MAX, kAllocatorArenas);
    mallopt(M_MMAP_THRESHOLD, kLargestPooledBuffer);
    mallopt(M_TRIM_THRESHOLD, kKeepFreedMemory);
}

bool usableFrameCount(double count) { return std::isfinite(count) && count >= 1 && count < 1e9; }

std::string frameSets(int count) {
    return std::to_string(count) + (count == 1 ? " frame set" : " frame sets");
}

}  // namespace

StitchingRun::StitchingRun(StitchingSettings settings, std::vector<std::string> paths, StitchOptions options)
    : settings(std::move(settings)),
      paths(std::move(paths)),
      options(std::move(options)),
      no_of_videos(static_cast<int>(this->paths.size())) {}

StitchingRun::~StitchingRun() {
    // The workers go before the writer they hand panoramas to, and the readers after the frame sets they own.
    pool.reset();
    writer.reset();
    decoders.reset();
    if (previousLibraryThreads >= 0) cv::setNumThreads(previousLibraryThreads);
}

int StitchingRun::run() {
    StopRequest stopRequest;
    keepFreedBuffersForReuse();
    timespec start{}, finish{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    timeline::mark("run started");
    const std::string settingsFault = settings.check();
    if (!settingsFault.empty())
        return fail("The stitching settings cannot be used: " + settingsFault + ".", Stream::Errors);
    if (!openInputs() || !takeLenses() || !takeRig()) return -1;
    timeline::mark("inputs opened");
    residentBefore = residentBytes();
    allocatedBefore = allocatedBytes();

    // The nominal rate; OpenCV's reader gives the average of the timestamps, which a few late frames make
    // a rate no stream states.
    if (rate.numerator <= 0) rate = exactFrameRate(inputs.firstFrameRate());
    fps = static_cast<double>(rate.numerator) / rate.denominator;
    const std::vector<double> fileFrameCounts = inputs.frameCounts();
    if (!settleOffsets(fileFrameCounts)) return -1;
    timeline::mark("start offsets settled");
    const std::vector<double> frameCounts = framesAfterOffsets(fileFrameCounts);
    // A count the container cannot give does not limit the run: that input is read to its end.
    std::vector<double> limits;
    for (size_t j = 0; j < frameCounts.size(); ++j)
        limits.push_back(usableFrameCount(fileFrameCounts[j]) ? frameCounts[j] : 1e18);
    const bool segment = options.segmentStart > 0 || options.segmentEnd >= 0;
    if (segment && !segmentFits(minimumFrames(limits))) return -1;
    FrameBudget budget = frameBudget(minimumFrames(limits), fps, segment ? 0 : settings.lengthToStitch,
                                     settings.redoStitching);
    // A length beyond the inputs ends at the shortest of them anyway; counting the frame sets there are from
    // the start keeps the total and the progress lines true (2147483647 seconds would leave them at 0%).
    noOfFrames = std::min(budget.noOfFrames, minimumFrames(limits));
    if (segment) {
        if (options.segmentEnd >= 0) noOfFrames = options.segmentEnd - options.segmentStart;
        // The warm-up's frame sets are stitched and encoded first, and not stored.
        warmUpFrames = segmentWarmUp(options.segmentStart);
        noOfFrames += warmUpFrames;
    } else if (noOfFrames < budget.noOfFrames) {
        warn("LengthOfVideo asks for " + frameSets(budget.noOfFrames) + ", but the inputs hold " +
             std::to_string(noOfFrames) + ": the panorama ends after " + frameSets(noOfFrames) + ".");
    }
    // A rig's geometry is the run's: there is nothing to recalibrate.
    redoFrames = rig ? std::max(noOfFrames, 1) : budget.redoFrames;
    soundInputs = checkInputs(fileFrameCounts);
    if (settings.lengthToStitch == 0) reportShortestInput(frameCounts);

    try {
        if (noOfFrames > 0) startPipeline(fileFrameCounts, inputs.frameSizes());
        while (frameNumber < noOfFrames && !frameEmpty && !interrupted())
            if (runCycle() == CycleEnd::Failed) return -1;
        if (StopRequest::requested()) return stopped();
        // A write that failed is reported with the file once the output is closed.
        if (writer && writer->failed() && !writer->sinkFailed())
            return fail("Cannot stitch videos together: " + writer->failure() + ".");
        // Also without an active worker: calibration panoramas may still wait in their slots.
        if (start_index > 0) endHandOffBatch();
    } catch (const std::exception& error) {
        return fail("Cannot stitch videos together: " + describeFailure(error) + ".");
    }
    if (!finishOutput()) return -1;
    if (StopRequest::requested()) return stopped();
    const bool complete = reportEnding() & reportSteps();
    // Frame sets were asked for and none could be read: there is no result to speak of.
    if (frameNumber == 0 && noOfFrames > 0) return -1;
    if (!keepResult()) return -1;

    clock_gettime(CLOCK_MONOTONIC, &finish);
    double elapsed = (finish.tv_sec - start.tv_sec) + (finish.tv_nsec - start.tv_nsec) / 1000000000.0;
    std::printf("Stitching took %f seconds.\n", elapsed);
    std::fflush(stdout);
    say("Done stitching.");
    if (!complete || (!soundInputs && frameNumber > 0)) return kStitchIncomplete;
    return 0;
}

bool StitchingRun::segmentFits(int frameSetsFromItsStart) const {
    if (frameSetsFromItsStart <= 0) {
        warn("--frames starts at frame set " + std::to_string(options.segmentStart) +
             ", past the inputs' last frame set.");
        return false;
    }
    // A segment that would end early would leave a gap in the joined panorama, not a shorter one.
    if (options.segmentEnd >= 0 && options.segmentEnd - options.segmentStart > frameSetsFromItsStart) {
        warn("--frames ends at frame set " + std::to_string(options.segmentEnd) + ", but the inputs hold " +
             std::to_string(options.segmentStart + frameSetsFromItsStart) + " frame sets.");
        return false;
    }
    return true;
}

bool StitchingRun::openInputs() {
    std::vector<InputFacts> facts;
    for (size_t i = 0; i < paths.size(); ++i) {
        facts.push_back(probeInput(paths[i]));
        if (!facts.back().problem.empty()) {
            warn(paths[i] + ": " + facts.back().problem + ".");
            say("Could not open video #" + std::to_string(i + 1) + "!");
            return false;
        }
        if (!facts.back().warning.empty()) warn(paths[i] + ": " + facts.back().warning + ".");
    }
    const InputVerdict verdict = compareInputs(facts, sameBytes);
    for (const std::string& warning : verdict.warnings) warn(warning);
    if (verdict.refused >= 0) {
        warn(verdict.reason);
        return false;
    }
    const int unopened = inputs.open(paths);
    if (unopened >= 0) {
        warn(paths[unopened] + ": FFmpeg reads it, but OpenCV's video reader cannot open it.");
        say("Could not open video #" + std::to_string(unopened + 1) + "!");
        return false;
    }
    rate = facts.front().rate;
    return true;
}

bool StitchingRun::takeLenses() {
    std::string error;
    lenses = lensCorrections(settings.lens_files, inputs.frameSizes(), error);
    if (error.empty()) return true;
    warn(error + ".");
    return false;
}

bool StitchingRun::takeRig() {
    if (options.useRig.empty()) return true;
    std::string error;
    rig = loadRig(options.useRig, error);
    if (!rig) {
        warn(error);
        return false;
    }
    const std::string mismatch = rigMismatch(*rig, inputs.frameSizes());
    if (!mismatch.empty()) {
        warn("The rig file " + options.useRig + " does not fit these videos: " + mismatch + ".");
        return false;
    }
    order = rig->order;
    return true;
}

bool StitchingRun::settleOffsets(const std::vector<double>& frameCounts) {
    if (rig) {
        // The rig's cameras started as it says; nothing is looked for.
        startOffsets.clear();
        for (int frames : rig->offsets) startOffsets.push_back({frames, OffsetSource::Setting, 1, ""});
    } else {
        startOffsets = settleStartOffsets(settings.sync_offsets, paths, fps, console::notes());
    }
    std::vector<int> offsetFrames;
    for (const StartOffset& offset : startOffsets) offsetFrames.push_back(offset.frames);
    layoutRecord.setStartOffsets(offsetFrames, startOffsetsJson(startOffsets));
    if (!order.empty()) recordComposedOffsets();
    for (size_t j = 0; j < startOffsets.size(); ++j) {
        if (!usableFrameCount(frameCounts[j]) || startOffsets[j].frames < frameCounts[j]) continue;
        warn(paths[j] + ": its start offset of " + std::to_string(startOffsets[j].frames) +
             " frames leaves none of its " + std::to_string(static_cast<long long>(frameCounts[j])) +
             " frames to stitch.");
        return false;
    }
    return true;
}

std::vector<double> StitchingRun::framesAfterOffsets(const std::vector<double>& frameCounts) const {
    std::vector<double> remaining = frameCounts;
    for (size_t j = 0; j < remaining.size(); ++j)
        if (usableFrameCount(remaining[j])) remaining[j] -= startOffsets[j].frames + options.segmentStart;
    return remaining;
}

bool StitchingRun::checkInputs(const std::vector<double>& frameCounts) {
    bool sound = true;
    for (size_t j = 0; j < frameCounts.size(); ++j)
        if (!usableFrameCount(frameCounts[j])) {
            warn(paths[j] +
                 ": the file reports no frame count, so it is read to its end and whether that end is "
                 "the real one cannot be told.");
            sound = false;
        }
    return sound;
}

void StitchingRun::reportShortestInput(const std::vector<double>& frameCounts) {
    int shortest = -1, longest = -1;
    for (size_t j = 0; j < frameCounts.size(); ++j) {
        if (!usableFrameCount(frameCounts[j])) return;  // its length is not known: nothing to compare
        const int frames = static_cast<int>(frameCounts[j]);
        if (shortest < 0 || frames < static_cast<int>(frameCounts[shortest])) shortest = static_cast<int>(j);
        if (longest < 0 || frames > static_cast<int>(frameCounts[longest])) longest = static_cast<int>(j);
    }
    const int frames = static_cast<int>(frameCounts[shortest]);
    if (frames == static_cast<int>(frameCounts[longest])) return;
    const int skipped = startOffsets.empty() ? 0 : startOffsets[shortest].frames;
    warn(
        paths[shortest] + ": has " + std::to_string(frames) +
        (skipped > 0 ? " frames after the " + std::to_string(skipped) + " skipped at its start" : " frames") +
        ", fewer than the other inputs: the panorama ends after " + frameSets(frames) + ".");
}

void StitchingRun::startPipeline(const std::vector<double>& frameCounts,
                                 const std::vector<cv::Size>& frameSizes) {
    memoryBudget = stitchingMemoryBudget();
    // The workers are counted once the first panorama shows what each holds; the machine's count bounds them.
    const int workers = composeWorkersForThisMachine();
    size_t frameSetBytes = 0;
    for (const cv::Size& size : frameSizes)
        frameSetBytes += static_cast<size_t>(std::max(size.area(), 1)) * 3;
    this->frameSetBytes = frameSetBytes;
    std::vector<int> leadingFrames;
    // A segment's frame sets before its first are decoded and dropped, as the start offsets are.
    for (const StartOffset& offset : startOffsets)
        leadingFrames.push_back(offset.frames + options.segmentStart - warmUpFrames);
    // The decoders open the inputs afresh, each on its own thread. Until the first panorama shows what the
    // run takes, they read only a little ahead.
    inputs.takeVideos();
    const int readAhead =
        std::min(readAheadWithin(memoryBudget, frameSetBytes, workers), kReadAheadBeforeTheFirstPanorama);
    decoders = std::make_unique<InputDecoders>(paths, frameCounts, fps, readAhead, noOfFrames,
                                               console::notes(), leadingFrames, lenses);
}

bool StitchingRun::interrupted() { return StopRequest::requested() || (writer && writer->failed()); }

StitchingRun::CycleEnd StitchingRun::runCycle() {
    // A later calibration's messages come after the progress lines of the join-and-writes before it.
    if (writer) writer->waitForProgressLines();
    FrameSet first;
    if (!decoders->next(first)) {
        frameEmpty = true;
        return CycleEnd::Done;
    }
    timeline::mark("frame set decoded");
    cv::Mat result;
    CheckedCalibration checked;
    const std::vector<cv::Mat> frames = arranged(first.frames);
    std::shared_ptr<const CycleComposition> cycle = rig            ? composeWithRig(frames, result, checked)
                                                    : runningCycle ? recalibrate(frames, result, checked)
                                                                   : calibrateFirst(frames, result, checked);
    first.release();
    if (!cycle) {
        if (orderRefusal.empty())
            fail("Cannot stitch videos together.");
        else
            fail(orderRefusal, Stream::Errors);
        return CycleEnd::Failed;
    }
    // A stop during the first calibration (seconds, for large cameras) comes before any panorama.
    if (!initialise && StopRequest::requested()) return CycleEnd::Done;
    if (!initialise && rig) {
        width = rig->panoramaSize.width;
        height = rig->panoramaSize.height;
        written = rig->written;
    } else if (!initialise) {
        width = result.cols;
        height = result.rows;
        written = writtenRegion(result.size(), settings.crop_borders,
                                settings.crop_borders ? coveredArea(checked.layout) : cv::Mat());
    }
    if (cycle != runningCycle) layoutRecord.add(inWrittenPart(checked.layout, written), frameNumber);
    runningCycle = cycle;
    if (!initialise && !options.saveRig.empty() && !saveRig()) return CycleEnd::Failed;
    const cv::Mat writtenResult = writtenPartOf(result);
    if (!initialise && !openOutput(writtenResult.size())) return CycleEnd::Failed;
    if (!initialise) timeline::mark("output opened");
    // Never past the last slot: a full slot vector is written out first.
    if (start_index + 1 > kResultSlots) endHandOffBatch();
    writer->submit(frameNumber, EncoderPicture::fromBgr(writtenResult));
    ++start_index;
    ++frameNumber;
    if (!initialise) {
        printProperties(written.size());
        initialise = true;
        // From here on the workers keep every core busy; the library's own threads would only contend with
        // them (it runs one parallel region at a time, the others' calls serially, and spins meanwhile).
        if (pool->size() > 1) {
            previousLibraryThreads = cv::getNumThreads();
            cv::setNumThreads(1);
        }
        // Workers starting all at once (their first frame sets fault in every buffer they use) would take
        // the cores from the encoder and hold the first panorama back by more than they gain; decoding goes
        // on meanwhile.
        writer->waitForWritten(frameNumber);
    }

    frames_to_stitch = framesToHandOff(redoFrames, frameNumber, noOfFrames);
    while (frames_to_stitch > 0 && !frameEmpty && !interrupted())
        if (handOff(cycle) == CycleEnd::Failed) return CycleEnd::Failed;
    return CycleEnd::Done;
}

StitchingRun::CycleEnd StitchingRun::handOff(const std::shared_ptr<const CycleComposition>& cycle) {
    HandOff plan = planHandOff(frames_to_stitch, no_of_active_threads);
    bool roomForBatches = start_index + plan.workers * plan.frameSetsPerWorker <= kResultSlots;
    if (plan.joinFirst || !roomForBatches) endHandOffBatch();
    for (int w = 0; w < plan.workers && !frameEmpty && !interrupted(); ++w) {
        // A batch is a worker's share in the hand-off rules; its frame sets go to the compose workers one by
        // one as they are read.
        int fed = 0;
        for (; fed < plan.frameSetsPerWorker && !interrupted(); ++fed) {
            FrameSet frameSet;
            if (!decoders->next(frameSet)) {
                // An input that ends inside a batch ends the run; the complete frame sets before it still go
                // out.
                frameEmpty = true;
                break;
            }
            compose(cycle, std::move(frameSet), frameNumber + fed);
        }
        if (fed == 0) break;
        ++no_of_active_threads;
        start_index += fed;
        frameNumber += fed;
        frames_to_stitch -= fed;
    }
    return CycleEnd::Done;
}

void StitchingRun::compose(const std::shared_ptr<const CycleComposition>& cycle, FrameSet frameSet,
                           int index) {
    auto frames = std::make_shared<FrameSet>(std::move(frameSet));
    pool->submit([this, cycle, frames, index](int worker) {
        try {
            std::vector<cv::Mat> composed = arranged(frames->frames);
            if (settings.showStitchSeam)
                for (int j = 0; j < no_of_videos; ++j) applySeamTint(composed[j], j, no_of_videos);
            cv::Mat panorama = composers[worker].compose(cycle, composed);
            composed.clear();
            frames->release();
            writer->submit(index, EncoderPicture::fromBgr(writtenPartOf(panorama)));
        } catch (const std::exception& error) {
            frames->release();
            writer->missing(index, "composing frame set " + std::to_string(index + 1) +
                                       " failed: " + describeFailure(error));
        }
    });
}

std::shared_ptr<const CycleComposition> StitchingRun::calibrate(const std::vector<cv::Mat>& frames,
                                                                cv::Mat& panorama,
                                                                CheckedCalibration& checked,
                                                                GeometryComparison& comparison,
                                                                std::string& failure) const {
    failure.clear();
    std::shared_ptr<const CycleComposition> cycle;
    try {
        cycle = CycleComposition::calibrateAndCompose(frames, settings, panorama, checked, runningCycle,
                                                      comparison);
    } catch (const std::exception& error) {
        failure = describeFailure(error);
        return nullptr;
    }
    if (!cycle || panorama.empty() || (panorama.rows == 1 && panorama.cols == 1)) return nullptr;
    return cycle;
}

std::shared_ptr<const CycleComposition> StitchingRun::calibrateFirst(const std::vector<cv::Mat>& given,
                                                                     cv::Mat& panorama,
                                                                     CheckedCalibration& checked) {
    // Seconds go by before the first panorama; the line shows from the start what is being done.
    const CalibrationProgress progress;
    GeometryComparison comparison;
    std::string failure;
    std::vector<cv::Mat> frames = given;  // the first frame set, in the order composed
    // A calibration that finds the inputs out of order puts them in the order of their views (once: then
    // they are in order) and calibrates again, or refuses them (orderRefusal).
    const auto calibrateInOrder = [&](const std::vector<cv::Mat>& set, cv::Mat& result) {
        std::shared_ptr<const CycleComposition> found = calibrate(set, result, checked, comparison, failure);
        if (found || checked.viewOrder.empty() || !order.empty() || !takeViewOrder(checked.viewOrder))
            return found;
        const std::vector<cv::Mat> reordered = arranged(set);  // before frames, which set may be
        frames = arranged(frames);
        return calibrate(reordered, result, checked, comparison, failure);
    };
    std::shared_ptr<const CycleComposition> cycle = calibrateInOrder(frames, panorama);
    if (cycle || !orderRefusal.empty()) return cycle;
    const std::vector<int> later = laterCalibrationFrameSets(fps, noOfFrames);
    std::string tried = "1";
    int lastTried = 0;
    LaterFrameSets laterSets(paths);
    for (int index : later) {
        std::vector<cv::Mat> laterFrames;
        if (StopRequest::requested() || !laterSets.read(index, laterFrames)) break;
        correctFrames(lenses, laterFrames);
        laterFrames = arranged(laterFrames);
        warn("Frame set " + std::to_string(lastTried + 1) + " cannot be calibrated" +
             (failure.empty() ? "" : " (" + failure + ")") + "; trying frame set " +
             std::to_string(index + 1) + ".");
        tried += ", " + std::to_string(index + 1);
        lastTried = index;
        cv::Mat laterPanorama;
        cycle = calibrateInOrder(laterFrames, laterPanorama);
        if (!orderRefusal.empty()) return nullptr;
        if (!cycle) continue;
        // The cameras are fixed: the frame sets before this one are composed with its geometry.
        warn("Calibrated on frame set " + std::to_string(index + 1) +
             "; its camera geometry serves the frame sets before it as well.");
        CycleComposer composer;
        panorama = composer.compose(cycle, settings.showStitchSeam ? seamTinted(frames) : frames);
        return cycle;
    }
    if (!failure.empty()) warn("Calibrating failed: " + failure + ".");
    if (!later.empty()) warn("No frame set could be calibrated (tried frame sets " + tried + ").");
    return nullptr;
}

std::shared_ptr<const CycleComposition> StitchingRun::recalibrate(const std::vector<cv::Mat>& frames,
                                                                  cv::Mat& panorama,
                                                                  CheckedCalibration& checked) {
    GeometryComparison comparison;
    std::string failure;
    std::shared_ptr<const CycleComposition> cycle = calibrate(frames, panorama, checked, comparison, failure);
    if (cycle) {
        reportRecalibration(comparison, cycle == runningCycle);
        return cycle;
    }
    // The rig has not moved because one frame set shows nothing to match (a camera covered or dark for a
    // moment): the running geometry goes on.
    warn("Recalibration at frame set " + std::to_string(frameNumber + 1) + " failed" +
         (failure.empty() ? "" : " (" + failure + ")") + "; composing with the running camera geometry.");
    CycleComposer composer;
    panorama = composer.compose(runningCycle, settings.showStitchSeam ? seamTinted(frames) : frames);
    return runningCycle;
}

std::vector<cv::Mat> StitchingRun::arranged(const std::vector<cv::Mat>& frames) const {
    if (order.empty() || frames.size() != order.size()) return frames;
    std::vector<cv::Mat> inOrder;
    for (int input : order) inOrder.push_back(frames[input]);
    return inOrder;
}

bool StitchingRun::takeViewOrder(const std::vector<int>& viewOrder) {
    const std::string direction =
        settings.wave_correct == cv::detail::WAVE_CORRECT_VERT ? "top to bottom" : "left to right";
    std::string command = options.command;
    for (int input : viewOrder) command += " " + shellQuoted(paths[input]);
    if (!options.reorder) {
        orderRefusal = outOfOrderLine(viewOrder, direction, command);
        return false;
    }
    order = viewOrder;
    recordComposedOffsets();
    std::string inputs;
    for (size_t k = 0; k < order.size(); ++k)
        inputs +=
            (k == 0 ? "" : ", ") + paths[order[k]] + " (given as #" + std::to_string(order[k] + 1) + ")";
    warn("The cameras are given out of order; composing them as their views run, " + direction + ": " +
         inputs + ". From here on video #N counts them in this order.");
    return true;
}

void StitchingRun::recordComposedOffsets() {
    // The layout file counts the cameras in the order composed, their start offsets with them.
    if (startOffsets.size() != order.size()) return;
    std::vector<StartOffset> composedOffsets;
    std::vector<int> offsetFrames;
    for (int input : order) {
        composedOffsets.push_back(startOffsets[input]);
        offsetFrames.push_back(startOffsets[input].frames);
    }
    layoutRecord.setStartOffsets(offsetFrames, startOffsetsJson(composedOffsets));
}

std::shared_ptr<const CycleComposition> StitchingRun::composeWithRig(const std::vector<cv::Mat>& frames,
                                                                     cv::Mat& panorama,
                                                                     CheckedCalibration& checked) {
    warn("Composing with the camera geometry of " + options.useRig + "; no calibration.");
    auto calibration = std::make_shared<const Calibration>(rig->calibration);
    std::shared_ptr<const CycleComposition> cycle = CycleComposition::composeWith(
        calibration, rig->composition, settings.showStitchSeam ? seamTinted(frames) : frames, panorama);
    if (cycle) checked.layout = composedLayoutOf(*calibration);
    return cycle;
}

bool StitchingRun::saveRig() {
    Rig saved;
    saved.calibration = runningCycle->calibrationUsed();
    saved.projection = settings.warp_type;
    saved.compensatorType = compensatorTypeOf(saved.calibration.compensator);
    saved.composition = runningCycle->compositionSettings();
    saved.panoramaSize = cv::Size(width, height);
    saved.written = written;
    saved.order = order;
    for (const StartOffset& offset : startOffsets) saved.offsets.push_back(offset.frames);
    std::string error =
        saved.compensatorType.empty() ? options.saveRig + ": its exposure compensator cannot be saved" : "";
    if (error.empty() && ::saveRig(options.saveRig, saved, error)) {
        warn("Saved the rig to " + options.saveRig + ".");
        return true;
    }
    fail("Could not write the rig file: " + error + ".", Stream::Errors);
    return false;
}

void StitchingRun::reportRecalibration(const GeometryComparison& comparison, bool kept) const {
    if (!runningCycle) return;
    std::ostringstream line;
    line.precision(2);
    line << "Recalibration at frame set " << frameNumber + 1 << ": ";
    if (kept)
        line << "the running camera geometry still holds (matched points within " << comparison.worst
             << " pixels); keeping it with its seams and gains.";
    else
        line << comparison.reason << "; composing with the new calibration from here on.";
    warn(line.str());
}

void StitchingRun::endHandOffBatch() {
    writer->progressAt(frameNumber, noOfFrames);
    no_of_active_threads = 0;
    start_index = 0;
}

cv::Mat StitchingRun::writtenPartOf(cv::Mat& panorama) const {
    normaliseSize(panorama, width, height);
    return writtenView(panorama, written);
}

bool StitchingRun::openOutput(cv::Size panorama) {
    std::string error;
    PanoramaWriterSettings writerSettings;
    writerSettings.shownAs = kOutputVideo;
    writerSettings.unstoredFrames = warmUpFrames;
    // The file is renamed over its name only at the end; a directory there would refuse it only then.
    std::error_code ignored;
    if (std::filesystem::is_directory(kOutputVideo, ignored))
        error = std::string(kOutputVideo) + " is a directory";
    else
        outputVideo = PanoramaWriter::open(panoramaFile.path(), panorama, rate, error, writerSettings);
    if (!outputVideo) {
        say("Could not open output video for writing.");
        warn(error + ".");
        return false;
    }
    const MemoryPlan plan = planMemory(panorama);
    const int workers = plan.workers;
    pool = std::make_unique<ComposePool>(workers, workers);
    composers.resize(workers);
    const int waiting = plan.waiting;
    decoders->setDepth(plan.readAhead);
    // Panoramas reach the writer's thread already in the encoder's picture format: the compose workers
    // convert them, so the writer's thread only encodes.
    writer = std::make_unique<OrderedWriter>(
        [this](const EncoderPicture& picture) {
            if (!outputVideo->write(picture)) throw std::runtime_error(outputVideo->error());
            if (outputVideo->framesWritten() == 1) timeline::mark("first panorama written");
        },
        waiting);
    writer->expectTotal(noOfFrames);
    return true;
}

MemoryPlan StitchingRun::planMemory(cv::Size panorama) const {
    MemoryNeeds needs;
    needs.before = residentBefore;
    needs.held = residentBefore + (allocatedBytes() - std::min(allocatedBytes(), allocatedBefore));
    needs.peak = peakResidentBytes();
    const size_t panoramaBytes = static_cast<size_t>(panorama.area()) * 3;  // 8-bit BGR
    needs.perWorker = composingBytes(panoramaBytes);
    needs.perFrameSet = frameSetBytes;
    needs.perWaiting = static_cast<size_t>(encodedSize(panorama).area()) * 3 / 2;
    needs.mostWorkers = composeWorkersForThisMachine();
    const MemoryPlan plan = planWithin(memoryBudget, needs);
    if (console::consoleOptions().verbose)
        console::notes() << describePlan(memoryBudget, needs, plan) << std::endl;
    if (!plan.met) console::notes() << budgetNotMet(memoryBudget, needs) << std::endl;
    return plan;
}

void StitchingRun::printProperties(cv::Size panorama) const {
    say("----- Stitched Video Properties -----");
    say("Output frame resolution: Width = " + std::to_string(panorama.width) +
        " Height = " + std::to_string(panorama.height) +
        " of # of frames total: " + std::to_string(noOfFrames - warmUpFrames));
    std::cout << "FPS: " << fps << std::endl;
}

bool StitchingRun::finishOutput() {
    if (pool) pool->drain();
    if (!writer) return true;
    writer->finish(frameNumber);
    if (writer->failed()) {
        if (writer->sinkFailed())
            fail("Could not write " + std::string(kOutputVideo) + ": " + writer->failure() + ".",
                 Stream::Errors);
        else
            fail("Cannot stitch videos together: " + writer->failure() + ".");
        return false;
    }
    // The end of the file is written only now; a full disk may show here first.
    if (!closeOutput()) {
        fail("Could not write " + std::string(kOutputVideo) + ": " + outputVideo->error() + ".",
             Stream::Errors);
        return false;
    }
    return true;
}

bool StitchingRun::reportSteps() {
    if (!decoders) return true;
    const std::vector<CameraSteps> steps = decoders->steps();
    bool steady = true;
    for (size_t j = 0; j < steps.size(); ++j) {
        if (steps[j].repeated == 0 && steps[j].dropped == 0) continue;
        warn(paths[j] + ": " + frameSets(steps[j].repeated) + (steps[j].repeated == 1 ? " shows" : " show") +
             " a frame again and " + std::to_string(steps[j].dropped) +
             (steps[j].dropped == 1 ? " frame was" : " frames were") +
             " dropped, keeping the camera in step with its timestamps.");
        steady = false;
    }
    return steady;
}

bool StitchingRun::reportEnding() {
    if (!decoders || !frameEmpty) return true;
    const InputEnd end = decoders->ending();
    if (end.input < 0) return true;
    const std::string& path = paths[end.input];
    const std::string written = "; stitching stopped after " + frameSets(frameNumber) + ".";
    switch (end.kind) {
        case InputEnd::Kind::Early:
            warn(path + ": ends after frame " + std::to_string(end.framesRead) + ", but the file reports " +
                 std::to_string(end.framesExpected) + " frames" + written);
            return false;
        case InputEnd::Kind::Undecodable:
            warn(path + ": frame " + std::to_string(end.framesRead + 1) + " of " +
                 std::to_string(end.framesExpected) + " cannot be decoded" + written);
            return false;
        case InputEnd::Kind::Failed:
            warn(path + ": decoding frame " + std::to_string(end.framesRead + 1) + " failed (" + end.detail +
                 ")" + written);
            return false;
        case InputEnd::Kind::NoFrame:
            warn(path + ": the file opens but gives no frame.");
            return false;
        case InputEnd::Kind::SizeChanged:
        case InputEnd::Kind::TimeJump:
            warn(path + ": " + end.detail + "; the camera cannot be kept in step from there" + written);
            return false;
        case InputEnd::Kind::AtItsEnd:
        case InputEnd::Kind::None:
            break;
    }
    // Stopping at the shortest input is the rule; it is said so that a shorter panorama is no surprise.
    if (frameNumber < noOfFrames)
        warn("Stitching stopped after " + frameSets(frameNumber) + " of " + std::to_string(noOfFrames) +
             ": " + path + " has no more frames.");
    return true;
}

// Every failure ends here: what is composed before the failure is written in order, so the file holds an
// unbroken prefix of the input and is closed properly.
int StitchingRun::fail(const std::string& message, Stream stream) {
    const bool writerFailedBefore = writer && writer->failed();
    if (pool) pool->drain();
    if (writer) {
        if (start_index > 0) writer->progressAt(frameNumber, noOfFrames);
        writer->finish(frameNumber);
    }
    // A failed write has its own message already; a close that fails after sound writes needs one.
    if (!closeOutput() && !(writer && writer->sinkFailed()))
        warn("Could not write " + std::string(kOutputVideo) + ": " + outputVideo->error() + ".");
    if (stream == Stream::Errors)
        warn(message);
    else
        say(message);
    if (writer && writer->failed() && !writerFailedBefore && !writer->sinkFailed())
        say("A blend worker failed as well: " + writer->failure() + ".");
    panoramaFile.discard();
    layoutFile.discard();
    if (outputVideo) warn(previousResult());
    return -1;
}

std::string StitchingRun::previousResult() const {
    std::error_code ignored;
    if (std::filesystem::exists(kOutputVideo, ignored))
        return std::string(kOutputVideo) + " is left as it was, with " + kLayoutFile + ".";
    return std::string("No ") + kOutputVideo + " was written.";
}

bool StitchingRun::keepResult() {
    if (!outputVideo) return true;  // nothing was asked for, nothing is written
    std::string error;
    if (!panoramaFile.commit(error)) {
        fail("Could not write " + std::string(kOutputVideo) + ": " + error + ".", Stream::Errors);
        return false;
    }
    // The layouts belong to this panorama; an older file beside it would describe another.
    std::error_code missing;
    const bool recorded = !layoutRecord.empty() && std::filesystem::exists(layoutFile.path(), missing);
    if (!recorded || !layoutFile.commit(error)) {
        if (recorded) warn("Could not write " + std::string(kLayoutFile) + ": " + error + ".");
        std::filesystem::remove(kLayoutFile, missing);
    }
    return true;
}

bool StitchingRun::closeOutput() {
    if (!outputVideo || outputClosed) return true;  // each failure is reported once
    outputClosed = true;
    return outputVideo->close();
}

int StitchingRun::stopped() {
    if (pool) pool->drain();
    if (writer) writer->finish(frameNumber);
    const bool closed = closeOutput();
    const bool sinkFailed = writer && writer->sinkFailed();
    if (!closed && !sinkFailed)
        warn("Could not write " + std::string(kOutputVideo) + ": " + outputVideo->error() + ".");
    const int written = writer ? writer->written() : 0;
    const std::string stop = std::string("Stopped by ") + StopRequest::signalName();
    if (written == 0 || !closed || sinkFailed) {
        panoramaFile.discard();
        layoutFile.discard();
        warn(stop + (written == 0 ? " before the first panorama was written: " : ": ") + previousResult());
        return StopRequest::exitStatus();
    }
    if (!keepResult()) return -1;
    warn(stop + ": " + frameSets(written) + " written to " + kOutputVideo +
         ", which is complete up to there.");
    return StopRequest::exitStatus();
}
