#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "task_plan.h"

struct JobOptions;

// The names --engine takes.
extern const char* const kLocalEngine;
extern const char* const kSlurmEngine;

// The engine a job's plan runs on, as its options choose; announcements go to `said`.
std::unique_ptr<TaskEngine> makeEngine(const JobOptions& options, std::ostream& said);
