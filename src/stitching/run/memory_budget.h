#pragma once
// How much memory the frames read ahead for the blend workers, and the panoramas waiting in their slots, may
// take before the run writes out what the workers have composed. Without a limit a run reads far ahead of
// its workers: four 1920x1080 inputs take about 25 MB per frame set, so the up to 1000 frame sets between two
// joins would need 25 GB, and their panoramas as much again. The limit only moves join-and-writes earlier;
// which frames are written, and in which order, stays the same.
#include <cstddef>
#include <string>

// Environment variable that sets the budget in megabytes (MiB); unset means half the machine's memory.
constexpr const char* MEMORY_BUDGET_VARIABLE = "SCENECAST_MEMORY_BUDGET_MB";

// The budget for this process: MEMORY_BUDGET_VARIABLE when it holds a positive whole number, else half of
// the memory the process may use (physical memory, or a smaller control-group limit).
size_t stitchingMemoryBudget();

// The same rule on given inputs: `setting` is the variable's value (nullptr when unset). A value that is not
// a positive whole number is reported in `complaint` and the default is used.
size_t memoryBudgetFrom(const char* setting, size_t usableBytes, std::string& complaint);

// Bookkeeping of what has been read ahead or stored since the last join-and-write. A worker releases frames
// as it composes them, but the run cannot see that without synchronising, so it counts every frame set handed
// off, and its panorama, as held until the next join: the count is an upper bound of the memory in flight.
class ReadAheadBudget {
  public:
    explicit ReadAheadBudget(size_t budgetBytes) : budget(budgetBytes) {}

    void setSizes(size_t frameSetBytes, size_t panoramaBytes);
    // Whether a join-and-write must come before frameSets more are read for a new worker. Never without an
    // active worker: then there is nothing to wait for, and one batch is always allowed.
    bool joinBefore(int frameSets, int activeWorkers) const;
    void handedOff(int frameSets);
    void stored();  // a panorama the run composed itself
    void joined();  // everything written and released

    size_t bytesInFlight() const { return inFlight; }

  private:
    size_t budget;
    size_t frameSetBytes = 0, panoramaBytes = 0;
    size_t inFlight = 0;
};
