#include "common/start_timeline.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace timeline {
namespace {

double bootClockSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The process's start on the boot clock: field 22 of /proc/self/stat, in clock ticks since boot. The command
// name (field 2) may hold spaces and parentheses, so the fields are counted from its closing parenthesis.
double processStart() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) return bootClockSeconds();
    std::istringstream fields(line.substr(nameEnd + 2));
    std::string field;
    for (int k = 3; k < 22 && fields >> field; ++k) {
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return bootClockSeconds();
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Origin {
    bool on = std::getenv("SCENECAST_TIMELINE") != nullptr;
    double start = on ? processStart() : 0;
};

const Origin& origin() {
    static const Origin once;
    return once;
}

}  // namespace

bool enabled() { return origin().on; }

void mark(const char* what) {
    const Origin& o = origin();
    if (!o.on) return;
    const long thread = syscall(SYS_gettid);
    // One call per line, so lines from several threads do not interleave.
    std::fprintf(stderr, "timeline %8.1f %s%ld %s\n", (bootClockSeconds() - o.start) * 1000.0,
                 thread == getpid() ? "main " : "", thread, what);
}

}  // namespace timeline
