#include "engine_choice.h"

#include "local_engine.h"
#include "stitching/run/memory_budget.h"
#include "whole_job.h"

const char* const kLocalEngine = "local";

std::unique_ptr<TaskEngine> makeEngine(const JobOptions& options, std::ostream& said) {
    (void)options;
    return std::make_unique<LocalEngine>("scenecast-run", said, stitchingMemoryBudget());
}
