/*
 * Picks where a job's tasks run: the Slurm engine gets the user's extra options as separate words,
 * the local one a memory budget.
 */
#include "engine_choice.h"

#include "common/shell_words.h"
#include "local_engine.h"
#include "slurm_engine.h"
#include "stitching/run/memory_budget.h"
#include "whole_job.h"

const char* const kLocalEngine = "local";
const char* const kSlurmEngine = "slurm";

// Every name other than kSlurmEngine gives the local engine, so a further engine needs a branch of
// its own here.
std::unique_ptr<TaskEngine> makeEngine(const JobOptions& options, std::ostream& said) {
    if (options.engine == kSlurmEngine) {
        // The command line has checked the words already.
        std::string error;
        const auto words = shellWords(options.slurmOptions, error);
        return std::make_unique<SlurmEngine>("scenecast-run", said,
                                             words.value_or(std::vector<std::string>{}));
    }
    return std::make_unique<LocalEngine>("scenecast-run", said, stitchingMemoryBudget());
}
