#include "stitching/run/memory_budget.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

constexpr size_t kMebibyte = 1024 * 1024;
// A run gains nothing from more: at 3 x 1280x720 it keeps every core of a 16-core machine composing well
// within it, and at 4 x 1920x1080 it still keeps four workers ahead of the encoder while the whole process
// stays under 3 GiB.
constexpr size_t kDefaultBudgetLimit = 2560 * kMebibyte;
// What one compose worker holds while it composes, in panoramas' worth: measured at 3 x 1280x720 with
// multi-band blending (the costliest), about 90 MB per worker beside a 3189x885 panorama of 8.5 MB.
constexpr size_t kComposingPanoramas = 11;
// A control-group limit file, when the process runs in one (containers, CI runners); "max" means none.
constexpr const char* kCgroupMemoryLimit = "/sys/fs/cgroup/memory.max";

size_t physicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(pageSize) : 0;
}

size_t usableMemory() {
    size_t usable = physicalMemory();
    std::ifstream limitFile(kCgroupMemoryLimit);
    unsigned long long limit = 0;
    if (limitFile >> limit && limit > 0 && (usable == 0 || limit < usable))
        usable = static_cast<size_t>(limit);
    return usable;
}

}  // namespace

size_t memoryBudgetFrom(const char* setting, size_t usableBytes, std::string& complaint) {
    complaint.clear();
    const size_t fallback = std::min(usableBytes / 2, kDefaultBudgetLimit);
    if (setting == nullptr) return fallback;
    char* end = nullptr;
    errno = 0;
    long long megabytes = std::strtoll(setting, &end, 10);
    if (end == setting || *end != '\0' || errno == ERANGE || megabytes <= 0 ||
        static_cast<unsigned long long>(megabytes) > SIZE_MAX / kMebibyte) {
        complaint = std::string("Ignoring ") + kMemoryBudgetVariable + "=" + setting +
                    ": expected a positive whole number of megabytes. Using the default.";
        return fallback;
    }
    return static_cast<size_t>(megabytes) * kMebibyte;
}

size_t stitchingMemoryBudget() {
    std::string complaint;
    size_t budget = memoryBudgetFrom(std::getenv(kMemoryBudgetVariable), usableMemory(), complaint);
    if (!complaint.empty()) std::cerr << complaint << std::endl;
    return budget;
}

namespace {

int countWithin(size_t bytes, size_t each, int most) {
    if (each == 0) return most;
    return static_cast<int>(std::max<size_t>(1, std::min<size_t>(bytes / each, static_cast<size_t>(most))));
}

}  // namespace

int readAheadWithin(size_t budgetBytes, size_t frameSetBytes, int workers) {
    // Every worker composing one frame set with as many again decoded for it.
    return countWithin(budgetBytes / 4, frameSetBytes, 2 * std::max(workers, 1) + 2);
}

size_t composingBytes(size_t panoramaBytes) { return kComposingPanoramas * panoramaBytes; }

MemoryPlan planWithin(size_t budgetBytes, const MemoryNeeds& needs) {
    MemoryPlan plan;
    const size_t least = needs.held + needs.perWorker + needs.perFrameSet + needs.perWaiting;
    plan.met = least <= budgetBytes && needs.peak <= budgetBytes;
    if (plan.met) {
        const size_t spare = budgetBytes - needs.held;
        const int most = std::max(needs.mostWorkers, 1);
        // Each worker brings a frame set to compose and a panorama to hand on.
        plan.workers = countWithin(spare, needs.perWorker + needs.perFrameSet + needs.perWaiting, most);
        const size_t rest = spare - std::min(spare, plan.workers * needs.perWorker);
        // Every worker composing one frame set with as many again decoded for it; then one panorama waiting
        // per worker, and two more so that a worker that finishes early need not wait for the slow one.
        plan.readAhead = countWithin(rest / 2, needs.perFrameSet, 2 * plan.workers + 2);
        plan.waiting = countWithin(rest - std::min(rest, plan.readAhead * needs.perFrameSet),
                                   needs.perWaiting, plan.workers + 2);
    }
    plan.planned = needs.held + plan.workers * needs.perWorker + plan.readAhead * needs.perFrameSet +
                   plan.waiting * needs.perWaiting;
    return plan;
}

namespace {

std::string megabytes(size_t bytes) { return std::to_string((bytes + kMebibyte / 2) / kMebibyte) + " MB"; }

std::string times(int count, const char* one, const char* many, size_t each) {
    return std::to_string(count) + " " + (count == 1 ? one : many) + " x " + megabytes(each);
}

}  // namespace

std::string describePlan(size_t budgetBytes, const MemoryNeeds& needs, const MemoryPlan& plan) {
    std::ostringstream line;
    line << "Memory budget " << megabytes(budgetBytes) << ": " << megabytes(needs.held)
         << " held once the first panorama is composed (" << megabytes(needs.before) << " before the run), "
         << megabytes(needs.peak) << " at the most so far; "
         << times(plan.workers, "compose worker", "compose workers", needs.perWorker) << ", "
         << times(plan.readAhead, "frame set", "frame sets", needs.perFrameSet) << " decoded ahead, "
         << times(plan.waiting, "panorama", "panoramas", needs.perWaiting)
         << " waiting to be written: " << megabytes(plan.planned) << " in all"
         << (plan.met ? "." : ", more than the budget.");
    return line.str();
}

std::string budgetNotMet(size_t budgetBytes, const MemoryNeeds& needs) {
    const size_t least = needs.held + needs.perWorker + needs.perFrameSet + needs.perWaiting;
    return "The memory budget of " + megabytes(budgetBytes) + " (" + kMemoryBudgetVariable +
           ") cannot be met: the first panorama took " + megabytes(needs.peak) +
           ", and composing one frame set "
           "at a time needs " +
           megabytes(std::max(least, needs.peak)) +
           "; the run goes on with the least it can (one compose worker, one frame set decoded ahead, one "
           "panorama waiting).";
}

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes.
size_t statusBytes(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t kilobytes = 0;
    while (status >> key) {
        if (key == name && status >> kilobytes) return kilobytes * 1024;
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

}  // namespace

size_t residentBytes() { return statusBytes("VmRSS:"); }
size_t peakResidentBytes() { return statusBytes("VmHWM:"); }

size_t allocatedBytes() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}
