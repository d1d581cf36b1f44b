#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "batch_file.h"
#include "whole_job.h"

// The worse of two exit statuses of whole jobs: a stop by a signal (128 and above), then a failure (1, 2),
// then a result that may be short (3), then done (0).
int worseStatus(int a, int b);

// Every recording of a batch file run as a whole job with the same options (their cameras and output
// directory the recording's), one after the other on the options' engine; then one line per recording
// with how it ended. A job stopped by a signal ends the batch: the recordings after it are not run.
// Returns the worst of the jobs' statuses.
int runBatch(const std::string& file, const std::vector<BatchRecording>& recordings,
             const JobOptions& options, const std::filesystem::path& programDirectory);
