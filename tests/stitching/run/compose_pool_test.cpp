// The compose workers on their own: every task once, each worker index on one thread, drain waits.
#include "stitching/run/compose_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ComposePool, EveryTaskRunsOnceOnItsWorkerAndDrainWaitsForAll) {
    ComposePool pool(4, 2);
    std::vector<std::thread::id> workerThreads(pool.size());
    std::vector<std::atomic<int>> runs(200);
    std::atomic<bool> sameThread{true};
    for (int k = 0; k < 200; ++k)
        pool.submit([&, k](int worker) {
            // Each worker index belongs to one thread: per-worker state needs no lock.
            static std::mutex idsMutex;
            {
                std::lock_guard<std::mutex> lock(idsMutex);
                if (workerThreads[worker] == std::thread::id())
                    workerThreads[worker] = std::this_thread::get_id();
                if (workerThreads[worker] != std::this_thread::get_id()) sameThread = false;
            }
            if (k % 50 == 0) throw std::runtime_error("a failing task ends only itself");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++runs[k];
        });
    pool.drain();
    for (int k = 0; k < 200; ++k) EXPECT_EQ(runs[k].load(), k % 50 == 0 ? 0 : 1) << k;
    EXPECT_TRUE(sameThread);
}

}  // namespace
