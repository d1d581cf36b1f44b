#pragma once
// The arithmetic of a stitching run, apart from any video or thread: how many frame sets the run produces,
// how long a calibration cycle is, and how a cycle's remaining frame sets are split among the blend workers.
#include <vector>

// At most ten workers between two joins, each with a batch of at most 100 frame sets.
constexpr int kMaxBatch = 100;
constexpr int kMaxWorkers = 10;
// Room for ten batches between two joins, and for the calibration panoramas of the cycles in between: ten
// one-worker cycles fill 10 x 101 = 1010 slots (1010, not 1000).
constexpr int kResultSlots = 1010;

// The smallest of the inputs' frame counts, each truncated toward zero.
int minimumFrames(const std::vector<double>& frameCounts);

// How many frame sets the run produces and how many share one calibration, both counted in seconds of the
// first input (at its exact frame rate, rounded to whole frame sets, at least one for a positive setting)
// when the setting is not 0, else the shortest input's length.
struct FrameBudget {
    int noOfFrames;
    int redoFrames;
};
FrameBudget frameBudget(int minimum_frames, double firstInputFps, int lengthToStitch, int redoStitching);

// Frame sets a cycle hands to workers after its own first one, within the budget; 0 for a cycle of one
// frame set or less.
int framesToHandOff(int redoFrames, int frameNumber, int noOfFrames);

// What one hand-off does with F frame sets still to hand off while A workers are active.
struct HandOff {
    bool joinFirst;          // join and write before starting the workers
    int workers;             // workers started
    int frameSetsPerWorker;  // frame sets in each worker's batch
};
HandOff planHandOff(int framesToStitch, int activeWorkers);
