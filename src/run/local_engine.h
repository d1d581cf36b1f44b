#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "task_plan.h"

// Runs a plan on this machine: each task as a child process of its own (in a process group of its own,
// standard input from /dev/null), as soon as the tasks it needs have ended well. A task outside any group
// runs alone, its standard error reaching ours as a stage's does; the tasks of a group run side by side
// as long as the memory they may take together stays within the budget (one always runs), each writing
// its standard error into its log. The first task that fails stops the others (SIGTERM) and starts no
// more; it is reported with its log's end.
class LocalEngine : public TaskEngine {
  public:
    // program: the name messages start with; said: where announcements go (nowhere when quiet).
    LocalEngine(std::string program, std::ostream& said, std::size_t memoryBudgetBytes);
    PlanRun run(const TaskPlan& plan) override;

  private:
    std::string program_;
    std::ostream& said_;
    std::size_t budget_;
};
