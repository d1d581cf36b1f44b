/*
 * Passes frame sets between threads in order through an unbounded queue.
 */
#include "stitching/run/frame_feed.h"

void FrameFeed::push(std::vector<cv::Mat> frameSet) {
    std::lock_guard<std::mutex> lock(mutex);
    pending.push_back(std::move(frameSet));
    changed.notify_one();
}

void FrameFeed::close() {
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    changed.notify_all();
}

bool FrameFeed::pop(std::vector<cv::Mat>& frameSet) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return closed || !pending.empty(); });
    // Tests the queue rather than closed, so sets pushed before close() are still delivered.
    if (pending.empty()) return false;
    frameSet = std::move(pending.front());
    pending.pop_front();
    return true;
}
