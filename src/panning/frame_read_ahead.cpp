/*
 * A decoder thread fills a bounded queue that read() empties. One mutex guards the queue and
 * flags, and one condition variable signals both room and new frames. On destruction the decoder
 * finishes the read in hand, then stops, and frames still queued are dropped.
 */
#include "panning/frame_read_ahead.h"

#include <utility>

// A depth of 0 becomes 1, as the decoder would otherwise wait for room forever.
FrameReadAhead::FrameReadAhead(cv::VideoCapture& capture, std::size_t depth)
    : _capture(capture), _depth(depth == 0 ? 1 : depth), _decoder(&FrameReadAhead::decodeAll, this) {}

FrameReadAhead::~FrameReadAhead() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    _decoder.join();
}

bool FrameReadAhead::read(cv::Mat& frame) {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [this] { return !_frames.empty() || _ended; });
    // Queued frames go out before the end or a failure is reported; the failure is raised once,
    // later calls return false.
    if (_frames.empty()) {
        if (_failure) std::rethrow_exception(std::exchange(_failure, nullptr));
        return false;
    }
    frame = std::move(_frames.front());
    _frames.pop_front();
    lock.unlock();
    _changed.notify_all();
    return true;
}

void FrameReadAhead::decodeAll() {
    while (true) {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _changed.wait(lock, [this] { return _frames.size() < _depth || _stopping; });
            if (_stopping) break;
        }
        cv::Mat frame;  // a fresh buffer each time: the reader keeps the previous one
        bool decoded = false;
        std::exception_ptr failure;
        try {
            decoded = _capture.read(frame);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(_mutex);
        if (!decoded) {
            _failure = failure;
            // Leaving the loop releases this lock before the mutex is taken again below.
            break;
        }
        _frames.push_back(std::move(frame));
        _changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _ended = true;
    _changed.notify_all();
}
