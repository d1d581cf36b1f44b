#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <string>
#include <thread>
#include <vector>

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

// Composes a batch (frame j of frame set k at k * no_of_videos + j) into results[begin], results[begin + 1],
// ... with its own compositing stage built from the cycle's work-scale cameras and warp scale; every
// panorama is brought to width x height. Library errors propagate to the caller.
void blendThread(std::vector<cv::Mat> frames, std::vector<cv::detail::CameraParams> cameraParameters,
                 std::vector<cv::Point> corners, std::vector<cv::Size> sizes,
                 cv::Ptr<cv::detail::ExposureCompensator> compensator, std::vector<cv::Mat> masks_warped,
                 int blend_type, bool try_gpu, float blend_strength, std::vector<cv::Mat>& results, int begin,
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
    // Fills results[begin] .. results[begin + m - 1]; may throw.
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

    // Joins every active worker, writes the pending slots in order and prints the progress line. When a
    // worker failed, only the panoramas before its first missing one are written, no progress line is
    // printed and failed() turns true.
    void joinAndStitch(int frameNumber, int noOfFrames);

    bool failed() const { return !failure.empty(); }
    const std::string& failureReason() const { return failure; }
    int framesWritten() const { return written; }

  private:
    void joinAll();

    FrameSink writeFrame;
    std::vector<cv::Mat> results;
    int start_index = 0;
    std::vector<std::thread> threads;
    std::vector<std::string> workerFailures;  // one per thread slot, written only by its worker
    std::vector<int> workerEnds;              // per thread slot: the slot after its batch
    int no_of_active_threads = 0;
    int written = 0;
    std::string failure;
};

// One line describing an exception caught inside the stitching stage.
std::string describeFailure(const std::exception& error);
