#pragma once
// How much memory a stitching run may take: the process itself, the frames decoded ahead for the compose
// workers, the workers composing, and the panoramas waiting for the writer. Without a limit a run reads far
// ahead of its workers: four 1920x1080 inputs take about 25 MB per frame set, so reading a whole cycle ahead
// of composition needs gigabytes. The limit only makes the pipeline shallower; which frames are written, in
// which order, and the messages stay the same. What the first calibration and composition take is measured,
// not guessed: the pipeline is planned once they are done.
#include <cstddef>
#include <string>

// Environment variable that sets the budget in megabytes (MiB); unset means half the machine's memory, at
// most 2.5 GiB.
constexpr const char* kMemoryBudgetVariable = "SCENECAST_MEMORY_BUDGET_MB";

// The budget for this process: kMemoryBudgetVariable when it holds a positive whole number, else half of
// the memory the process may use (physical memory, or a smaller control-group limit), at most 2.5 GiB.
size_t stitchingMemoryBudget();

// The same rule on given inputs: `setting` is the variable's value (nullptr when unset). A value that is not
// a positive whole number is reported in `complaint` and the default is used.
size_t memoryBudgetFrom(const char* setting, size_t usableBytes, std::string& complaint);

// How many frame sets may be decoded ahead before the first panorama shows what the run takes: a quarter of
// the budget, at most what `workers` workers can use.
int readAheadWithin(size_t budgetBytes, size_t frameSetBytes, int workers);

// What one compose worker holds while it composes: kComposingPanoramas panoramas' worth.
size_t composingBytes(size_t panoramaBytes);

// The run's own accounting once its first panorama is composed, when the calibration and the first
// composition have shown what they take: what the run holds then (measured), and what each of the parts
// still to come needs (from the sizes).
struct MemoryNeeds {
    size_t before = 0;       // the process before the run: its code, its libraries
    size_t held = 0;         // the process once the first panorama is composed, less the memory it has freed
    size_t peak = 0;         // the process's largest resident set so far
    size_t perWorker = 0;    // one compose worker composing
    size_t perFrameSet = 0;  // one frame set decoded ahead
    size_t perWaiting = 0;   // one panorama waiting for the writer, as the encoder's picture
    int mostWorkers = 1;     // what the machine's cores can use
};
struct MemoryPlan {
    int workers = 1, readAhead = 1, waiting = 1;
    size_t planned = 0;  // `held` and what the plan adds to it
    bool met = true;     // false: even the least the run can do needs more than the budget
};
// The widest, deepest pipeline within the budget, each part at least one (the run then works one frame set
// at a time) and at most what the workers can use; the least when even that does not fit.
MemoryPlan planWithin(size_t budgetBytes, const MemoryNeeds& needs);
// One line of the accounting ("Memory budget 500 MB: ..."), and, for a budget not met, the line that says so.
std::string describePlan(size_t budgetBytes, const MemoryNeeds& needs, const MemoryPlan& plan);
std::string budgetNotMet(size_t budgetBytes, const MemoryNeeds& needs);

// The process's resident set and its largest so far (from /proc/self/status), and the bytes its allocator
// has handed out and not had back; 0 when they cannot be read.
size_t residentBytes();
size_t peakResidentBytes();
size_t allocatedBytes();
