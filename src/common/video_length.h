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
    // A picture file (a PNG under a video's name) opens as a "video" of one frame without any count.
    bool isStillPicture(int framesRead) const { return !countGiven && framesRead == 1; }

    // Empty when a read that ended after framesRead frames got every frame the container promised (or
    // when it promised none); otherwise one line naming the file, the first frame missing and the count
    // that was expected.
    std::string shortfall(const std::string& file, int framesRead) const;

  private:
    int expectedFrames = 0;
    bool countGiven = false;
};

// Whether a video just written and closed holds the given number of frames: its container gives that
// count and its last frame can be decoded. A write that failed part way (a full disk) leaves a file that
// misses its last frames or its index. Costs one seek and the decoding of one group of pictures.
bool holdsFrames(const std::string& file, int frames);
