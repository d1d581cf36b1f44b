/*
 * Runs tasks on a fixed set of threads fed from one bounded first-in, first-out queue. One mutex
 * guards the queue, the running count and the closing flag. Submitters, workers and drain() wait
 * on the same condition variable with different conditions, so every change wakes all of them.
 */
#include "stitching/run/compose_pool.h"

#include <sched.h>

#include <algorithm>

ComposePool::ComposePool(int workers, int queued) : queueLimit(static_cast<size_t>(std::max(queued, 1))) {
    for (int k = 0; k < std::max(workers, 1); ++k) threads.emplace_back([this, k] { work(k); });
}

ComposePool::~ComposePool() {
    drain();
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        changed.notify_all();
    }
    for (std::thread& thread : threads) thread.join();
}

void ComposePool::submit(Task task) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return tasks.size() < queueLimit; });
    tasks.push_back(std::move(task));
    changed.notify_all();
}

void ComposePool::drain() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return tasks.empty() && running == 0; });
}

void ComposePool::work(int worker) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return closing || !tasks.empty(); });
        // Closing alone does not end a worker: tasks still queued are run first.
        if (tasks.empty()) return;
        Task task = std::move(tasks.front());
        tasks.pop_front();
        // Counted under the same lock as the pop, so drain() cannot see an empty queue and no
        // running task in between.
        ++running;
        changed.notify_all();
        lock.unlock();
        try {
            task(worker);
        } catch (...) {
            // Tasks report their own failures; nothing may end the process from a worker thread.
        }
        task = nullptr;  // whatever the task holds (its frame set) is given back before the next is taken
        lock.lock();
        --running;
        changed.notify_all();
    }
}

int composeWorkersForThisMachine() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int processors = sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    if (processors <= 0) processors = static_cast<int>(std::thread::hardware_concurrency());
    // Eight processors give 7 workers, two give 2, and an unknown count of 0 gives 1.
    return std::max(1, processors > 2 ? processors - 1 : processors);
}
