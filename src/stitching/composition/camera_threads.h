#pragma once
// Work on every camera at once, each on a thread of its own. The library runs one parallel region at a time
// and any other that starts meanwhile serially on its caller's thread; work meant to go on beside a
// calibration, whose stages hold the library's threads, takes threads of its own instead.
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// Calls work(camera) for every camera below `cameras`, the first on the calling thread, and returns once all
// are done. The first exception any of them threw is thrown again here.
template <typename Work>
void onThreadPerCamera(size_t cameras, const Work& work) {
    std::vector<std::exception_ptr> failures(cameras);
    auto guarded = [&](size_t camera) {
        try {
            work(camera);
        } catch (...) {
            failures[camera] = std::current_exception();
        }
    };
    std::vector<std::thread> others;
    for (size_t camera = 1; camera < cameras; ++camera) others.emplace_back(guarded, camera);
    if (cameras > 0) guarded(0);
    for (std::thread& thread : others) thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}
