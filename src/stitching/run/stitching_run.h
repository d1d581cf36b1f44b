#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/file_names.h"
#include "common/pending_file.h"
#include "stitching/checked_calibration.h"
#include "stitching/lens/lens_correction.h"
#include "stitching/run/compose_pool.h"
#include "stitching/run/cycle_composition.h"
#include "stitching/run/frame_set_reader.h"
#include "stitching/run/input_decoders.h"
#include "stitching/run/memory_budget.h"
#include "stitching/run/ordered_writer.h"
#include "stitching/run/panorama_writer.h"
#include "stitching/run/rig_file.h"
#include "stitching/run/start_offsets.h"
#include "stitching/run/written_region.h"
#include "stitching/stitching_settings.h"

// The panorama's file, written in the working directory.
constexpr const char* kOutputVideo = file_names::kStitchedVideo;
// Where each calibration put each camera (checked_calibration.h), beside the panorama.
constexpr const char* kLayoutFile = "stitchedVideo.layout.json";
// Both are written aside and put under their names together when the run has a result (it completes, is
// shortened, or is stopped by a signal after its first panorama); a run that fails leaves the previous
// ones as they were.

// What run() returns when the panorama was written but is not the whole or not a sound result of what was
// asked: an input ended before its container said, a frame could not be decoded, an input reports no frame
// count or runs at another frame rate than the first. Standard error says which and where.
constexpr int kStitchIncomplete = 3;

// One stitching run over the inputs, in command-line order. Decoding (a thread per input), calibration and
// composition (a pool of long-lived workers, one frame set each at a time) and writing (one thread, in input
// order, from the first panorama on) overlap. The hand-off rules of the blend workers still decide where the
// progress lines fall: the run keeps their bookkeeping (workers started and slots taken since the last
// join-and-write) and prints each line once the frames it counts are in the file. Everything it opens is
// closed when it returns, so the file is complete.
// How a run treats inputs given in another order than their views (camera_order.h).
struct StitchOptions {
    bool reorder = false;                      // compose them in the order of their views; else stop
    std::string command = "scenecast-stitch";  // the program named in the line that gives the order
    std::string saveRig;                       // a rig file (rig_file.h) written after the first calibration
    std::string useRig;                        // a rig file composed with instead of calibrating
    // Frame sets segmentStart .. segmentEnd - 1 only (counted from the first after the start offsets), for
    // a run in segments; segmentEnd -1: to the end. LengthOfVideo is not used then. A warm-up before
    // segmentStart is stitched and encoded, not stored (segment_frames.h).
    int segmentStart = 0;
    int segmentEnd = -1;
};

class StitchingRun {
  public:
    // The run keeps its own copy of the settings; a fault check() finds fails the run before any work.
    StitchingRun(StitchingSettings settings, std::vector<std::string> paths, StitchOptions options = {});
    ~StitchingRun();
    // 0 when the run completes; -1 when an input or the output cannot be opened, an input gives no frame or
    // stitching fails; kStitchIncomplete; or 128 + the signal's number when SIGINT or SIGTERM stopped it.
    int run();

  private:
    enum class CycleEnd { Done, Failed };

    // Each input probed (input_check.h) and opened; false, with a line naming the input and what is wrong
    // with it, when one cannot be stitched.
    bool openInputs();
    // Each input's lens correction (the LensFiles setting); false, with a line naming the lens file and the
    // fault, when one cannot be used.
    bool takeLenses();
    // The rig of StitchOptions::useRig, when given; false (said) when it cannot be read or does not fit the
    // inputs' frames.
    bool takeRig();
    // Whether the segment asked for lies within the frame sets there are from its start; says why not.
    bool segmentFits(int frameSetsFromItsStart) const;
    // The first frame set composed with the rig instead of a calibration.
    std::shared_ptr<const CycleComposition> composeWithRig(const std::vector<cv::Mat>& frames,
                                                           cv::Mat& panorama, CheckedCalibration& checked);
    // Writes StitchOptions::saveRig from the running cycle; false (said) when it cannot be written.
    bool saveRig();
    // The layout file's start offsets in the order composed.
    void recordComposedOffsets();
    // Each input's start offset, found or as set, said on standard error and kept for the layout file;
    // false (said) when a given offset leaves an input no frame.
    bool settleOffsets(const std::vector<double>& frameCounts);
    // The frames each input has after its start offset, as its container reports them.
    std::vector<double> framesAfterOffsets(const std::vector<double>& frameCounts) const;
    // Warnings about the inputs' frame counts before anything is read; true when the result can be sound.
    bool checkInputs(const std::vector<double>& frameCounts);
    void startPipeline(const std::vector<double>& frameCounts, const std::vector<cv::Size>& frameSizes);
    CycleEnd runCycle();
    CycleEnd handOff(const std::shared_ptr<const CycleComposition>& cycle);
    void compose(const std::shared_ptr<const CycleComposition>& cycle, FrameSet frameSet, int index);
    // Whether the run is to stop taking frame sets: a signal, or a writer that cannot go on.
    bool interrupted();
    // Where the hand-off rules join the workers and write their panoramas: the batch bookkeeping starts
    // again, and the progress line is printed once every frame set before this point is written.
    void endHandOffBatch();
    // A calibration of one frame set and its composition; null when it refused, found no plausible layout or
    // failed (then `failure` says how, unless it printed that itself).
    std::shared_ptr<const CycleComposition> calibrate(const std::vector<cv::Mat>& frames, cv::Mat& panorama,
                                                      CheckedCalibration& checked,
                                                      GeometryComparison& comparison,
                                                      std::string& failure) const;
    // The run's first calibration, on the first frame set or, when that cannot be calibrated (black,
    // featureless), on one of the later ones calibration_search.h names; `panorama` is the first frame set's.
    // Cameras given out of order are put in the order of their views with StitchOptions::reorder, else
    // refused (with orderRefusal set).
    std::shared_ptr<const CycleComposition> calibrateFirst(const std::vector<cv::Mat>& given,
                                                           cv::Mat& panorama, CheckedCalibration& checked);
    // A later cycle's calibration; one that fails keeps the running geometry.
    std::shared_ptr<const CycleComposition> recalibrate(const std::vector<cv::Mat>& frames, cv::Mat& panorama,
                                                        CheckedCalibration& checked);
    // A frame set's frames in the order they are composed in: the inputs', or that of their views.
    std::vector<cv::Mat> arranged(const std::vector<cv::Mat>& frames) const;
    // Puts the inputs in the order of their views, or says, in orderRefusal, in which order to give them.
    bool takeViewOrder(const std::vector<int>& viewOrder);
    // A standard-error line on what a recalibration found: the running geometry kept, or why not.
    void reportRecalibration(const GeometryComparison& comparison, bool kept) const;
    // The part of a composed panorama that reaches the file, brought to the first panorama's size: a view
    // into it, which the encoder's colour conversion reads row by row (every panorama takes this path).
    cv::Mat writtenPartOf(cv::Mat& panorama) const;
    // Opens the panorama's file for panoramas of this (written) size and plans the run's memory with it.
    bool openOutput(cv::Size panorama);
    // The run's accounting once the first panorama shows what calibrating and composing take: how many
    // compose workers, frame sets decoded ahead and panoramas waiting fit the memory budget
    // (memory_budget.h), said under --verbose, and said when even the least does not fit.
    MemoryPlan planMemory(cv::Size panorama) const;
    void printProperties(cv::Size panorama) const;
    // Writes what is composed, closes the file and says what is in it; false when writing failed.
    bool finishOutput();
    // Closes the output once (after the writer's thread has stopped); false when that close, or a write
    // before it, failed. Later calls have nothing to report and return true.
    bool closeOutput();
    // Standard-error lines about how the inputs ended; false when the result is shorter than the inputs
    // promised.
    bool reportEnding();
    // Standard-error lines on the cameras that were kept in step (input_decoders.h); false when any was.
    bool reportSteps();
    // Notes, on standard error, an input shorter than the others: the panorama ends with it.
    void reportShortestInput(const std::vector<double>& frameCounts);
    // The run's long-standing failure lines go to standard output, the newer ones (writing failed) to
    // standard error.
    enum class Stream { Output, Errors };
    int fail(const std::string& message, Stream stream = Stream::Output);
    int stopped();
    // Puts the written panorama and its layouts under their names; false (said) when that fails.
    bool keepResult();
    // What the failed or empty run left under the panorama's name, once it stopped.
    std::string previousResult() const;

    // Our own members are in lower camel case; those the stage has always had keep their names: the
    // settings' fields, outputVideo and the counters at the end.
    const StitchingSettings settings;
    std::vector<std::string> paths;
    StitchOptions options;
    std::vector<int> order;    // the input composed at each place, when not the inputs' own order
    std::string orderRefusal;  // the line that stops a run whose inputs are out of order
    FrameSetReader inputs;
    std::vector<std::shared_ptr<const LensCorrection>> lenses;  // per input; empty without LensFiles
    std::vector<StartOffset> startOffsets;                      // one per input
    std::optional<Rig> rig;                                     // composed with instead of calibrating
    std::unique_ptr<InputDecoders> decoders;
    std::unique_ptr<ComposePool> pool;
    std::vector<CycleComposer> composers;  // one per pool worker, used by that worker alone
    PendingFile panoramaFile{kOutputVideo};
    PendingFile layoutFile{kLayoutFile};
    std::unique_ptr<PanoramaWriter> outputVideo;  // written by the writer's thread once open
    bool outputClosed = false;
    std::unique_ptr<OrderedWriter> writer;
    LayoutRecord layoutRecord{layoutFile.path(), kLayoutFile};  // one entry per geometry composed with
    std::shared_ptr<const CycleComposition> runningCycle;       // the geometry of the last calibration kept
    size_t memoryBudget = 0;
    size_t residentBefore = 0, allocatedBefore = 0;  // the process before the run
    size_t frameSetBytes = 0;
    int previousLibraryThreads = -1;
    int width = 0, height = 0;  // the first panorama's size, which every later one is brought to
    cv::Rect written;           // the part of each panorama that reaches the file (written_region.h)
    bool readToEnd = false;     // an input ended before the frame budget did
    bool soundInputs = true;
    FrameRate rate{0, 1};  // the first input's nominal rate, the panorama's
    double fps = 0;
    int warmUpFrames = 0;  // a segment's first frame sets, encoded and not stored (segment_frames.h)

    // The run's state under the names the stage has always given it.
    int no_of_videos;
    bool initialise = false;   // the output is open and the properties block printed
    bool frameEmpty = false;   // an input gave no frame set
    int frameNumber = 0;       // frame sets taken so far
    int noOfFrames = 0;        // the frame budget
    int redoFrames = 0;        // frame sets per calibration cycle
    int frames_to_stitch = 0;  // the cycle's frame sets still to hand to workers
    // The join-and-write bookkeeping of the hand-off rules.
    int no_of_active_threads = 0;
    int start_index = 0;
};
