#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "stitching/calibration.h"
#include "stitching/calibration_pass.h"
#include "stitching/checked_calibration.h"
#include "stitching/composition/composition_settings.h"
#include "stitching/run/blend_workers.h"
#include "stitching/run/frame_feed.h"
#include "stitching/run/frame_set_reader.h"
#include "stitching/run/memory_budget.h"
#include "stitching/run/stitching_settings.h"

// The panorama's file, written in the working directory.
constexpr const char* OUTPUT_VIDEO = "stitchedVideo.mpeg";
// Where each calibration put each camera (checked_calibration.h), beside the panorama.
constexpr const char* LAYOUT_FILE = "stitchedVideo.layout.json";

// One stitching run over the inputs, in command-line order: calibration cycles, hand-offs to the blend
// workers and the output file. Everything it opens is closed when it returns, so the file is complete.
class StitchingRun {
  public:
    StitchingRun(const StitchingSettings& settings, std::vector<std::string> paths);
    // 0 when the run completes, -1 when an input or the output cannot be opened or stitching fails.
    int run();

  private:
    enum class CycleEnd { Done, Failed };

    bool openInputs();
    CycleEnd runCycle();
    CycleEnd handOff();
    // A worker composing the frame sets of feed with the current calibration.
    void startWorker(std::shared_ptr<FrameFeed> feed, int frameSets);
    // Reads the rest of a batch (its first frame set is in the feed already) into feed and closes it;
    // returns the frame sets fed, fewer than frameSets when an input ended.
    int feedBatch(FrameFeed& feed, int frameSets);
    bool joinAndWrite();
    bool openOutput(const cv::Mat& firstPanorama);
    void printProperties(const cv::Mat& panorama) const;
    int fail(const std::string& message);

    const StitchingSettings& settings;
    const CompositionSettings composition;
    std::vector<std::string> paths;
    FrameSetReader inputs;
    int no_of_videos;
    std::vector<cv::Mat> video_frames;
    // The current cycle's calibration, shared with the cycle's workers.
    std::shared_ptr<const Calibration> calibration;
    cv::VideoWriter outputVideo;
    BlendWorkers workers;
    ReadAheadBudget readAhead;
    LayoutRecord layoutRecord{LAYOUT_FILE};
    bool initialise = false;
    int width = 0, height = 0;
    bool frameEmpty = false;
    double fps = 0;
    int frameNumber = 0;
    int noOfFrames = 0;
    int redoFrames = 0;
    int frames_to_stitch = 0;
};
