#include "stitching/run/blend_workers.h"

#include <cstdio>

#include "stitching/run/describe_failure.h"

BlendWorkers::BlendWorkers(FrameSink writeFrame)
    : writeFrame(std::move(writeFrame)),
      results(RESULT_SLOTS),
      threads(MAX_WORKERS),
      workerFailures(MAX_WORKERS),
      workerEnds(MAX_WORKERS, 0),
      published(RESULT_SLOTS, 0),
      finished(MAX_WORKERS, 0) {}

BlendWorkers::~BlendWorkers() { joinAll(); }

void BlendWorkers::store(const cv::Mat& panorama) {
    CV_Assert(start_index < RESULT_SLOTS);
    results[start_index] = panorama;
    published[start_index] = 1;
    ++start_index;
}

void BlendWorkers::publish(int slot, cv::Mat panorama) {
    std::lock_guard<std::mutex> lock(slotMutex);
    results.at(slot) = std::move(panorama);
    published[slot] = 1;
    slotChanged.notify_all();
}

void BlendWorkers::markFinished(int k) {
    std::lock_guard<std::mutex> lock(slotMutex);
    finished[k] = 1;
    slotChanged.notify_all();
}

void BlendWorkers::start(Job job, int frameSets) {
    CV_Assert(no_of_active_threads < MAX_WORKERS && hasRoomFor(frameSets));
    int slot = no_of_active_threads;
    workerFailures[slot].clear();
    std::string& failureOfThisWorker = workerFailures[slot];
    std::vector<cv::Mat>& slots = results;
    int begin = start_index;
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        finished[slot] = 0;
        std::fill(published.begin() + begin, published.begin() + begin + frameSets, 0);
    }
    // Nothing may leave a worker thread as an exception (that would end the process); the failure is kept
    // for the join, which sees it as the first slot this worker left empty.
    threads[slot] = std::thread([this, job = std::move(job), &slots, begin, slot, &failureOfThisWorker] {
        try {
            job(slots, begin);
        } catch (const std::exception& error) {
            failureOfThisWorker = describeFailure(error);
        } catch (...) {
            failureOfThisWorker = "unknown error";
        }
        markFinished(slot);
    });
    ++no_of_active_threads;
    start_index += frameSets;
    workerEnds[slot] = start_index;
    lastReserved = frameSets;
}

void BlendWorkers::shrinkLast(int frameSets) {
    CV_Assert(no_of_active_threads > 0 && frameSets >= 0 && frameSets <= lastReserved);
    start_index -= lastReserved - frameSets;
    workerEnds[no_of_active_threads - 1] = start_index;
    lastReserved = frameSets;
}

void BlendWorkers::joinAll() {
    for (int k = 0; k < no_of_active_threads; ++k)
        if (threads[k].joinable()) threads[k].join();
}

void BlendWorkers::writePublished(int k, int end, int& slot) {
    while (slot < end) {
        {
            std::unique_lock<std::mutex> lock(slotMutex);
            slotChanged.wait(lock, [&] { return published[slot] || finished[k]; });
            if (!published[slot]) return;
        }
        // The worker never touches a published slot again, so it is written outside the lock.
        writeFrame(results[slot]);
        results[slot].release();
        ++written;
        ++slot;
    }
}

void BlendWorkers::joinAndWrite(int frameNumber, int noOfFrames) {
    std::string workerFailure;
    int slot = 0;
    bool stopped = false;
    // Workers are joined in slot order, and every slot before the end of a joined worker's batch is final:
    // those are written at once, while the later workers may still compose. A published panorama is final
    // before that, so worker k's are written as they come. Same frames, same order, sooner.
    for (int k = 0; k <= no_of_active_threads; ++k) {
        const int end = k < no_of_active_threads ? workerEnds[k] : start_index;
        if (k < no_of_active_threads) {
            if (!stopped) writePublished(k, end, slot);
            if (threads[k].joinable()) threads[k].join();
            if (workerFailure.empty()) workerFailure = workerFailures[k];
        }
        // Slots are released once written, so an empty one is a panorama a failed worker never composed.
        for (; !stopped && slot < end; ++slot) {
            if (results[slot].empty()) {
                stopped = true;
                break;
            }
            writeFrame(results[slot]);
            results[slot].release();
            ++written;
        }
    }
    bool complete = slot == start_index;
    for (; slot < start_index; ++slot) results[slot].release();
    std::fill(published.begin(), published.end(), 0);
    no_of_active_threads = 0;
    start_index = 0;
    if (!complete || !workerFailure.empty()) {
        failure = "composing frame set " + std::to_string(written + 1) +
                  " failed: " + (workerFailure.empty() ? std::string("no panorama") : workerFailure);
        return;
    }
    std::printf("Stitching progress: %i / %i = %3.2f%%\n", frameNumber, noOfFrames,
                static_cast<double>(frameNumber) / noOfFrames * 100);
    std::fflush(stdout);
}
