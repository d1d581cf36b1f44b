#include "stitching/run/memory_budget.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace {

constexpr size_t MEBIBYTE = 1024 * 1024;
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
    const size_t fallback = usableBytes / 2;
    if (setting == nullptr) return fallback;
    char* end = nullptr;
    errno = 0;
    long long megabytes = std::strtoll(setting, &end, 10);
    if (end == setting || *end != '\0' || errno == ERANGE || megabytes <= 0 ||
        static_cast<unsigned long long>(megabytes) > SIZE_MAX / MEBIBYTE) {
        complaint = std::string("Ignoring ") + MEMORY_BUDGET_VARIABLE + "=" + setting +
                    ": expected a positive whole number of megabytes. Using half the machine's memory.";
        return fallback;
    }
    return static_cast<size_t>(megabytes) * MEBIBYTE;
}

size_t stitchingMemoryBudget() {
    std::string complaint;
    size_t budget = memoryBudgetFrom(std::getenv(MEMORY_BUDGET_VARIABLE), usableMemory(), complaint);
    if (!complaint.empty()) std::cout << complaint << std::endl;
    return budget;
}

void ReadAheadBudget::setSizes(size_t frameSet, size_t panorama) {
    frameSetBytes = frameSet;
    panoramaBytes = panorama;
}

bool ReadAheadBudget::joinBefore(int frameSets, int activeWorkers) const {
    if (activeWorkers <= 0 || frameSets <= 0) return false;
    return inFlight + static_cast<size_t>(frameSets) * (frameSetBytes + panoramaBytes) > budget;
}

void ReadAheadBudget::handedOff(int frameSets) {
    if (frameSets > 0) inFlight += static_cast<size_t>(frameSets) * (frameSetBytes + panoramaBytes);
}

void ReadAheadBudget::stored() { inFlight += panoramaBytes; }

void ReadAheadBudget::joined() { inFlight = 0; }
