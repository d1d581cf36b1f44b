#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

#include "stitching/run/hand_off.h"

// Room for ten batches of MAX_BATCH frame sets between two joins, and for the calibration panoramas of the
// cycles in between: ten one-worker cycles fill 10 x 101 = 1010 slots (1010, not 1000).
constexpr int RESULT_SLOTS = 1010;

// The output slots and the worker threads between two join-and-writes. Slot order is reading order, so
// frames leave in input order whatever order the workers finish in. Used by the run's thread alone; a
// worker touches only its own slots, and the joins are the only synchronisation.
class BlendWorkers {
  public:
    using FrameSink = std::function<void(const cv::Mat&)>;
    // Fills results[begin] .. results[begin + m - 1], directly or through publish; may throw.
    using Job = std::function<void(std::vector<cv::Mat>& results, int begin)>;

    explicit BlendWorkers(FrameSink writeFrame);
    ~BlendWorkers();  // joins whatever is still running, writing nothing
    BlendWorkers(const BlendWorkers&) = delete;
    BlendWorkers& operator=(const BlendWorkers&) = delete;

    int activeWorkers() const { return no_of_active_threads; }
    int pendingSlots() const { return start_index; }
    bool hasRoomFor(int frameSets) const { return start_index + frameSets <= RESULT_SLOTS; }

    // The run's own panorama, into the next free slot; the caller makes room first.
    void store(const cv::Mat& panorama);
    // Reserves the next frameSets slots for a new worker running job; the caller keeps within
    // MAX_WORKERS and RESULT_SLOTS.
    void start(Job job, int frameSets);
    // Gives back the last started worker's reserved slots past its first frameSets, when its input ended
    // early; before anything else is stored or started.
    void shrinkLast(int frameSets);
    // A worker's finished panorama for one of its own slots. Unlike a direct store into its results, the
    // join can write it while the worker still composes the rest of its batch. Safe from any worker.
    void publish(int slot, cv::Mat panorama);

    // Joins every active worker, writes the pending slots in order and prints the progress line. When a
    // worker failed, only the panoramas before its first missing one are written, no progress line is
    // printed and failed() turns true.
    void joinAndWrite(int frameNumber, int noOfFrames);

    bool failed() const { return !failure.empty(); }
    const std::string& failureReason() const { return failure; }
    int framesWritten() const { return written; }

  private:
    void joinAll();
    // Writes worker k's published slots from slot on as they arrive, until one is missing when k is done.
    void writePublished(int k, int end, int& slot);
    void markFinished(int k);

    FrameSink writeFrame;
    std::vector<cv::Mat> results;
    int start_index = 0;
    std::vector<std::thread> threads;
    std::vector<std::string> workerFailures;  // one per thread slot, written only by its worker
    std::vector<int> workerEnds;              // per thread slot: the slot after its batch
    int no_of_active_threads = 0;
    int lastReserved = 0;
    // Guarded by slotMutex: which slots hold a published panorama, which workers have returned.
    std::mutex slotMutex;
    std::condition_variable slotChanged;
    std::vector<char> published;
    std::vector<char> finished;
    int written = 0;
    std::string failure;
};
