#pragma once
// The inputs, each decoded on a thread of its own into a bounded set of frame buffers that are used over and
// over. Decoding into fresh memory costs more in page faults and zeroing than the decoding itself, and one
// thread decoding every input in turn is slower than the slowest input alone; a bounded read-ahead also keeps
// the memory of a run independent of its length.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <thread>
#include <vector>

class FrameLanes;
class InputDecoders;
class LensCorrection;

// One frame of every input, in input order. Its buffers go back to the reader when it is destroyed; whoever
// keeps a frame beyond that keeps it safely, as the reader then decodes into a new buffer instead.
class FrameSet {
  public:
    FrameSet() = default;
    ~FrameSet() { release(); }
    FrameSet(FrameSet&& other) noexcept;
    FrameSet& operator=(FrameSet&& other) noexcept;
    FrameSet(const FrameSet&) = delete;
    FrameSet& operator=(const FrameSet&) = delete;

    std::vector<cv::Mat> frames;
    void release();

  private:
    friend class InputDecoders;
    std::shared_ptr<FrameLanes> lanes;
};

// Why the frame sets ended.
struct InputEnd {
    enum class Kind {
        None,         // not ended, or ended where the run asked
        NoFrame,      // the input opened but gave no frame at all
        Early,        // fewer frames than the container reports
        Undecodable,  // a frame could not be decoded, but later ones could
        AtItsEnd,     // the container's own end (or no count to compare with)
        Failed,       // the library raised an error while decoding
    };
    Kind kind = Kind::None;
    int input = -1;          // from 0, in input order
    int framesRead = 0;      // frames that input gave
    int framesExpected = 0;  // what its container reports, 0 when it reports nothing usable
    std::string detail;      // the library's message for Failed
};

class InputDecoders {
  public:
    // Starts one decoding thread per capture; at most `depth` frame sets (at least 1) are decoded ahead of
    // the caller and not yet given back, and no input gives more than `frameLimit` frames. `frameCounts` are
    // the containers' reports, used only to tell an early end from the real one. Each input's first
    // `leadingFrames` frames (its start offset; none when not given) are decoded and dropped: frame sets
    // begin after them, and an ending names frames as the file counts them. An input with a lens correction
    // gives its frames corrected, on its own decoding thread.
    InputDecoders(std::vector<cv::VideoCapture> videos, std::vector<double> frameCounts, int depth,
                  int frameLimit, const std::vector<int>& leadingFrames = {},
                  std::vector<std::shared_ptr<const LensCorrection>> lenses = {});
    ~InputDecoders();  // stops and joins the decoding threads
    InputDecoders(const InputDecoders&) = delete;
    InputDecoders& operator=(const InputDecoders&) = delete;

    // The next frame set, waiting for the decoders if need be; false once any input has no further frame,
    // and then ending() says which and why. An incomplete last frame set is dropped.
    bool next(FrameSet& frameSet);
    InputEnd ending() const;
    int frameSetsRead() const { return delivered; }

  private:
    std::shared_ptr<FrameLanes> lanes;
    std::vector<std::thread> decoders;
    int delivered = 0;
};
