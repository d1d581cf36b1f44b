#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

// Encodes frames on a thread of its own, a few behind the frame loop, so that encoding one panned frame
// overlaps with decoding and cropping (and scaling) the next. Frames are written in the order given, each
// once; finish() returns once every frame given so far is written. Nothing else may use the writer while
// this object exists.
class FrameWriteBehind {
  public:
    FrameWriteBehind(cv::VideoWriter& writer, std::size_t depth);
    // Finishes, ignoring a failure of the library that nobody asked for any more.
    ~FrameWriteBehind();
    FrameWriteBehind(const FrameWriteBehind&) = delete;
    FrameWriteBehind& operator=(const FrameWriteBehind&) = delete;

    // Queues the frame, waiting while depth frames wait already. An exception the library raised while
    // encoding an earlier frame is raised here.
    void write(cv::Mat frame);
    // Waits until every frame given is written; raises an exception the library raised meanwhile.
    void finish();

  private:
    void encodeAll();
    void rethrowFailure();

    cv::VideoWriter& _writer;
    const std::size_t _depth;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<cv::Mat> _frames;
    bool _writing = false;  // a frame taken from the queue is being encoded
    bool _stopping = false;
    std::exception_ptr _failure;
    std::thread _encoder;  // last: starts once everything above is ready
};
