#pragma once
// The colour conversion half of writing a panorama, kept apart from encoding so that it can run on the
// threads that compose the panoramas: at 3221x952 it takes about 3 ms of the writer's time per frame.
#include <opencv2/core.hpp>

// A panorama in the encoder's picture format: planar 4:2:0, the full-size luma plane followed by the two
// quarter-size chroma planes, in one single-channel matrix of height * 3 / 2 rows. Width and height are
// even; a panorama of odd size loses its last column or row, as the old writer did.
class EncoderPicture {
  public:
    EncoderPicture() = default;
    // Converts an 8-bit, three-channel BGR image. Safe to call from any number of threads at once.
    static EncoderPicture fromBgr(const cv::Mat& bgr);

    bool empty() const { return planes.empty(); }
    cv::Size size() const { return {planes.cols, planes.rows * 2 / 3}; }
    const cv::Mat& planarData() const { return planes; }

  private:
    cv::Mat planes;
};

// The size a frame of `size` is encoded at: both sides rounded down to even numbers.
cv::Size encodedSize(cv::Size size);
