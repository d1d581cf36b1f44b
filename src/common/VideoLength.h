#pragma once

#include <opencv2/videoio.hpp>
#include <string>

// How many frames an opened video's container says it holds, where that figure can be believed, and the
// check of a finished read against it. A read that ends early looks to the video library just like the end
// of the video, whether the file was cut short or a frame in its middle cannot be decoded; only the
// container's count tells the two apart.
class VideoLength {
  public:
    // Reads the count of a video just opened, before its first frame is read.
    explicit VideoLength(cv::VideoCapture& capture);

    // False when the container gives no count, or gives it at a rate that is not a frame rate (MPEG
    // program streams report 90000 and a count to match).
    bool known() const { return expectedFrames > 0; }
    int frames() const { return expectedFrames; }

    // Empty when a read that ended after framesRead frames got every frame the container promised (or
    // when it promised none); otherwise one line naming the file, the first frame missing and the count
    // that was expected.
    std::string shortfall(const std::string& file, int framesRead) const;

  private:
    int expectedFrames = 0;
};

// The frames a written video decodes to, counted by reading it through; -1 when it does not open.
int countDecodableFrames(const std::string& file);
