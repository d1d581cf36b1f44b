#pragma once
// How much memory the frames decoded ahead for the compose workers, and the panoramas waiting for the writer,
// may take. Without a limit a run reads far ahead of its workers: four 1920x1080 inputs take about 25 MB per
// frame set, so reading a whole cycle ahead of composition needs gigabytes. The limit only makes the pipeline
// shallower; which frames are written, in which order, and the messages stay the same.
#include <cstddef>
#include <string>

// Environment variable that sets the budget in megabytes (MiB); unset means half the machine's memory, at
// most 2.5 GiB.
constexpr const char* MEMORY_BUDGET_VARIABLE = "SCENECAST_MEMORY_BUDGET_MB";

// The budget for this process: MEMORY_BUDGET_VARIABLE when it holds a positive whole number, else half of
// the memory the process may use (physical memory, or a smaller control-group limit), at most 2.5 GiB.
size_t stitchingMemoryBudget();

// The same rule on given inputs: `setting` is the variable's value (nullptr when unset). A value that is not
// a positive whole number is reported in `complaint` and the default is used.
size_t memoryBudgetFrom(const char* setting, size_t usableBytes, std::string& complaint);

// How much of the run may live within a budget: the compose workers (each holds one frame set, its panorama
// and the blender's pyramids or sums while it composes), the frame sets decoded ahead of them and the
// panoramas waiting for the writer. The workers get half the budget, the other two a quarter each. None goes
// below one (the run then works one frame set at a time), and none beyond what the machine's cores or the
// workers can use, so a larger budget costs no memory that would not speed the run up.
int composeWorkersWithin(size_t budgetBytes, size_t panoramaBytes, int mostWorkers);
int readAheadWithin(size_t budgetBytes, size_t frameSetBytes, int workers);
int waitingPanoramasWithin(size_t budgetBytes, size_t panoramaBytes, int workers);
