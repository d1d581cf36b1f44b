#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

// Frame sets handed from the reading thread to one blend worker while the batch is still being read, so the
// worker composes the first frame sets of its batch while the reader decodes the later ones.
class FrameFeed {
  public:
    void push(std::vector<cv::Mat> frameSet);
    // No frame set follows; a waiting worker takes what is left and then stops.
    void close();
    // The next frame set, waiting for the reader if need be; false once the feed is closed and empty.
    bool pop(std::vector<cv::Mat>& frameSet);

  private:
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<cv::Mat>> pending;
    bool closed = false;
};
