#pragma once

#include <string>

namespace console {

// The directory of the running program, from /proc/self/exe; empty when it cannot be read. Companion
// programs and the converter are looked for there, so a run works from any working directory.
std::string runningProgramDirectory();

}  // namespace console
