#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

// Decodes an opened video on a thread of its own, a few frames ahead of its reader, so that decoding the
// panorama overlaps with cropping and encoding. Frames come out in input order; the first failed read
// ends the sequence. Nothing else may use the capture while this object exists.
class FrameReadAhead {
  public:
    FrameReadAhead(cv::VideoCapture& capture, std::size_t depth);
    ~FrameReadAhead();
    FrameReadAhead(const FrameReadAhead&) = delete;
    FrameReadAhead& operator=(const FrameReadAhead&) = delete;

    // The next frame; false once the video has ended or a frame could not be read. An exception raised
    // by the video library while decoding is raised here, in order.
    bool read(cv::Mat& frame);

  private:
    void decodeAll();

    cv::VideoCapture& _capture;
    const std::size_t _depth;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<cv::Mat> _frames;
    bool _ended = false;
    bool _stopping = false;
    std::exception_ptr _failure;
    std::thread _decoder;  // last: starts once everything above is ready
};
