#pragma once
// Where the time between the process's start and its first output goes. With SCENECAST_TIMELINE set in the
// environment, each mark prints one line on standard error: the milliseconds since the process started (as
// the kernel counts it, so loading the program counts too), the thread (its id, "main" for the first) and
// what has just finished. Without it a mark costs one branch. Standard output never sees a mark.
namespace timeline {

// Whether marks are printed; read once from the environment.
bool enabled();

// "timeline <ms since process start> [main] <thread id> <what>" on standard error when enabled.
void mark(const char* what);

}  // namespace timeline
