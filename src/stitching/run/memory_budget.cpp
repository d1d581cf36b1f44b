#include "stitching/run/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace {

constexpr size_t MEBIBYTE = 1024 * 1024;
// A run gains nothing from more: at 3 x 1280x720 it keeps every core of a 16-core machine composing well
// within it, and at 4 x 1920x1080 it still keeps four workers ahead of the encoder while the whole process
// stays under 3 GiB.
constexpr size_t DEFAULT_BUDGET_LIMIT = 2560 * MEBIBYTE;
// What one compose worker holds while it composes, in panoramas' worth: measured at 3 x 1280x720 with
// multi-band blending (the costliest), about 90 MB per worker beside a 3189x885 panorama of 8.5 MB.
constexpr size_t COMPOSING_PANORAMAS = 11;
// A control-group limit file, when the process runs in one (containers, CI runners); "max" means none.
constexpr const char* CGROUP_MEMORY_LIMIT = "/sys/fs/cgroup/memory.max";

size_t physicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(pageSize) : 0;
}

size_t usableMemory() {
    size_t usable = physicalMemory();
    std::ifstream limitFile(CGROUP_MEMORY_LIMIT);
    unsigned long long limit = 0;
    if (limitFile >> limit && limit > 0 && (usable == 0 || limit < usable))
        usable = static_cast<size_t>(limit);
    return usable;
}

}  // namespace

size_t memoryBudgetFrom(const char* setting, size_t usableBytes, std::string& complaint) {
    complaint.clear();
    const size_t fallback = std::min(usableBytes / 2, DEFAULT_BUDGET_LIMIT);
    if (setting == nullptr) return fallback;
    char* end = nullptr;
    errno = 0;
    long long megabytes = std::strtoll(setting, &end, 10);
    if (end == setting || *end != '\0' || errno == ERANGE || megabytes <= 0 ||
        static_cast<unsigned long long>(megabytes) > SIZE_MAX / MEBIBYTE) {
        complaint = std::string("Ignoring ") + MEMORY_BUDGET_VARIABLE + "=" + setting +
                    ": expected a positive whole number of megabytes. Using the default.";
        return fallback;
    }
    return static_cast<size_t>(megabytes) * MEBIBYTE;
}

size_t stitchingMemoryBudget() {
    std::string complaint;
    size_t budget = memoryBudgetFrom(std::getenv(MEMORY_BUDGET_VARIABLE), usableMemory(), complaint);
    if (!complaint.empty()) std::cerr << complaint << std::endl;
    return budget;
}

namespace {

int countWithin(size_t bytes, size_t each, int most) {
    if (each == 0) return most;
    return static_cast<int>(std::max<size_t>(1, std::min<size_t>(bytes / each, static_cast<size_t>(most))));
}

}  // namespace

int composeWorkersWithin(size_t budgetBytes, size_t panoramaBytes, int mostWorkers) {
    return countWithin(budgetBytes / 2, COMPOSING_PANORAMAS * panoramaBytes, std::max(mostWorkers, 1));
}

int readAheadWithin(size_t budgetBytes, size_t frameSetBytes, int workers) {
    // Every worker composing one frame set with as many again decoded for it.
    return countWithin(budgetBytes / 4, frameSetBytes, 2 * std::max(workers, 1) + 2);
}

int waitingPanoramasWithin(size_t budgetBytes, size_t panoramaBytes, int workers) {
    // One per worker, and two more so that a worker that finishes early need not wait for the slow one.
    return countWithin(budgetBytes / 4, panoramaBytes, std::max(workers, 1) + 2);
}
