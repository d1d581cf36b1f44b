#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <string>
#include <thread>
#include <vector>

#include "stitching/frame_feed.h"

// Ten batches of at most 100 frame sets between two joins, and room for the calibration panoramas of the
// cycles in between: ten one-worker cycles fill 10 x 101 = 1010 slots (1010, not 1000).
constexpr int MAX_BATCH = 100;
constexpr int MAX_WORKERS = 10;
constexpr int RESULT_SLOTS = 1010;

// What one hand-off does with F frame sets still to hand off while A workers are active.
struct HandOff {
    bool joinFirst;          // join and write before starting the workers
    int workers;             // workers started
    int frameSetsPerWorker;  // frame sets in each worker's batch
};
HandOff planHandOff(int framesToStitch, int activeWorkers);

// Marks which input a panorama region comes from: every channel of input j's frame (of n inputs) becomes
// v * (0.5 + j/n) + j, saturated.
void applySeamTint(cv::Mat& frame, int input, int inputs);

// Receives a worker's finished panorama for one slot.
using SlotSink = std::function<void(int slot, cv::Mat panorama)>;

// Composes the frame sets of feed, as they arrive, into slots begin, begin + 1, ... of publish, each as soon
// as it is composed, with its own compositing stage built from the cycle's work-scale cameras and warp scale; every
// panorama is brought to width x height. Library errors propagate to the caller.
void blendThread(FrameFeed& feed, std::vector<cv::detail::CameraParams> cameraParameters,
                 std::vector<cv::Point> corners, std::vector<cv::Size> sizes,
                 cv::Ptr<cv::detail::ExposureCompensator> compensator, std::vector<cv::Mat> masks_warped,
                 int blend_type, bool try_gpu, float blend_strength, const SlotSink& publish, int begin,
                 double work_scale, float warped_image_scale, cv::Ptr<cv::WarperCreator> warper_creator,
                 int no_of_videos, std::vector<cv::Size> full_image_sizes, int width, int height);

// Brings a panorama to the output size (aspect not kept), so the writer never drops it.
void normaliseSize(cv::Mat& panorama, int width, int height);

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
    void joinAndStitch(int frameNumber, int noOfFrames);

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

// One line describing an exception caught inside the stitching stage.
std::string describeFailure(const std::exception& error);
