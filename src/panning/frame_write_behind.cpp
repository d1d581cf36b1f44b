/*
 * The frame loop puts frames into a bounded queue and an encoder thread writes them out. One mutex
 * guards the queue, the flags and the stored exception, which passes from the encoder to the next
 * write() or finish().
 */
#include "panning/frame_write_behind.h"

#include <utility>

FrameWriteBehind::FrameWriteBehind(cv::VideoWriter& writer, std::size_t depth)
    : _writer(writer), _depth(depth == 0 ? 1 : depth), _encoder(&FrameWriteBehind::encodeAll, this) {}

FrameWriteBehind::~FrameWriteBehind() {
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // Waits for the queue to drain before stopping, unless a failure is pending.
        _changed.wait(lock, [this] { return (_frames.empty() && !_writing) || _failure; });
        _stopping = true;
    }
    _changed.notify_all();
    _encoder.join();
}

void FrameWriteBehind::rethrowFailure() {
    // Call with the mutex held. The exchange clears the failure, so it is raised only once.
    if (_failure) std::rethrow_exception(std::exchange(_failure, nullptr));
}

void FrameWriteBehind::write(cv::Mat frame) {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [this] { return _frames.size() < _depth || _failure; });
    rethrowFailure();
    _frames.push_back(std::move(frame));
    lock.unlock();
    _changed.notify_all();
}

void FrameWriteBehind::finish() {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [this] { return (_frames.empty() && !_writing) || _failure; });
    rethrowFailure();
}

void FrameWriteBehind::encodeAll() {
    while (true) {
        cv::Mat frame;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _changed.wait(lock, [this] { return !_frames.empty() || _stopping; });
            // Stopping takes effect only on an empty queue, so frames still waiting are written
            // first.
            if (_frames.empty()) return;
            frame = std::move(_frames.front());
            _frames.pop_front();
            // Set under the same lock as the removal, or finish() could see an empty queue and
            // return while this frame is still being encoded.
            _writing = true;
        }
        // Wakes a write() waiting for room before the slow encoding starts.
        _changed.notify_all();
        std::exception_ptr failure;
        try {
            _writer.write(frame);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _writing = false;
            if (failure) {
                // The frames after a failed one are not written: the file is incomplete anyway.
                _failure = failure;
                _frames.clear();
            }
        }
        _changed.notify_all();
    }
}
