/*
 * Takes panoramas in whatever order they are finished and hands them to a sink one at a time by
 * number, on a thread the constructor starts. submit parks a picture in `waiting` and writeInOrder
 * takes the one numbered nextIndex; one mutex guards the state they share, and the condition
 * variable `changed` wakes both sides. Writing ends at endIndex, at missingIndex or when the sink
 * throws, after which submit drops what it is given.
 */
#include "stitching/run/ordered_writer.h"

#include <algorithm>
#include <cstdio>

// `thread` is the last member declared, so the others exist before writeInOrder runs.
OrderedWriter::OrderedWriter(FrameSink sink, int window)
    : sink(std::move(sink)), window(std::max(window, 1)), thread([this] { writeInOrder(); }) {}

OrderedWriter::~OrderedWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        endIndex = std::min(endIndex, nextIndex + 1);
        changed.notify_all();
    }
    if (thread.joinable()) thread.join();
}

void OrderedWriter::submit(int index, EncoderPicture panorama) {
    std::unique_lock<std::mutex> lock(mutex);
    // With a window of 2 and panorama 5 next, 5 and 6 get in and 7 waits until 5 is written. The
    // state may change during the wait, so the index is judged afterwards.
    changed.wait(lock, [&] { return index < nextIndex + window || stoppedLocked() || finished; });
    if (index < nextIndex || index >= missingIndex || index >= endIndex || stoppedLocked() || finished)
        return;
    waiting[index] = std::move(panorama);
    changed.notify_all();
}

void OrderedWriter::missing(int index, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex);
    if (index < missingIndex) {
        missingIndex = index;
        missingReason = reason;
        // Pictures parked from the gap on would not be written, so their memory goes now.
        waiting.erase(waiting.lower_bound(index), waiting.end());
    }
    changed.notify_all();
}

void OrderedWriter::progressAt(int frames, int total) {
    std::lock_guard<std::mutex> lock(mutex);
    progressLines.emplace_back(frames, total);
    progressTotal = total;
    changed.notify_all();
}

void OrderedWriter::expectTotal(int total) {
    std::lock_guard<std::mutex> lock(mutex);
    progressTotal = total;
}

void OrderedWriter::waitForProgressLines() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return progressLines.empty() || finished; });
}

void OrderedWriter::waitForWritten(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return nextIndex >= count || stoppedLocked() || finished; });
}

// Each panorama below `end` must have been submitted or reported missing, as the join lasts until
// the thread has passed them or stopped. The thread needs the mutex for that, so it is released
// first.
void OrderedWriter::finish(int end) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        endIndex = std::min(endIndex, end);
        changed.notify_all();
    }
    if (thread.joinable()) thread.join();
}

int OrderedWriter::written() const {
    std::lock_guard<std::mutex> lock(mutex);
    return nextIndex;
}

bool OrderedWriter::failed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return !failureText.empty();
}

std::string OrderedWriter::failure() const {
    std::lock_guard<std::mutex> lock(mutex);
    return failureText;
}

bool OrderedWriter::sinkFailed() const {
    std::lock_guard<std::mutex> lock(mutex);
    return sinkError;
}

void OrderedWriter::writeInOrder() {
    std::unique_lock<std::mutex> lock(mutex);
    auto printDueLines = [&] {
        while (!progressLines.empty() && progressLines.front().first <= nextIndex) {
            const auto [frames, total] = progressLines.front();
            std::printf("Stitching progress: %i / %i = %3.2f%%\n", frames, total,
                        static_cast<double>(frames) / total * 100);
            std::fflush(stdout);
            progressLines.pop_front();
        }
    };
    for (;;) {
        printDueLines();
        changed.notify_all();
        changed.wait(lock, [&] {
            return waiting.count(nextIndex) > 0 || nextIndex >= missingIndex || stoppedLocked() ||
                   (!progressLines.empty() && progressLines.front().first <= nextIndex);
        });
        // Due lines come before the stop test, so the last panorama's line is still printed.
        if (!progressLines.empty() && progressLines.front().first <= nextIndex) continue;
        if (stoppedLocked()) break;
        if (nextIndex >= missingIndex) {
            failureText = missingReason;
            break;
        }
        EncoderPicture panorama = std::move(waiting[nextIndex]);
        waiting.erase(nextIndex);
        // The sink runs unlocked so that others can submit meanwhile; nextIndex moves only after
        // it returns.
        lock.unlock();
        std::string error;
        try {
            sink(panorama);
        } catch (const std::exception& failure) {
            error = failure.what();
            // The test below takes an empty text for success.
            if (error.empty()) error = "unknown error";
        }
        panorama = EncoderPicture();  // its memory goes before the next one's turn
        lock.lock();
        if (!error.empty()) {
            failureText = error;
            sinkError = true;
            break;
        }
        ++nextIndex;
        liveProgress.setTotal(progressTotal);
        liveProgress.update(nextIndex);
    }
    liveProgress.setTotal(progressTotal);
    liveProgress.finish();
    waiting.clear();
    progressLines.clear();
    finished = true;
    changed.notify_all();
}
