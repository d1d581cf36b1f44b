#pragma once
// The inputs, each decoded on a thread of its own into a bounded set of frame buffers that are used over and
// over. Decoding into fresh memory costs more in page faults and zeroing than the decoding itself, and one
// thread decoding every input in turn is slower than the slowest input alone; a bounded read-ahead also keeps
// the memory of a run independent of its length.
//
// Every frame is checked for what the stitch relies on (camera_step.h): its size, and where its timestamp
// puts it among the frame sets. A camera is kept in step with the others (a gap shows the next frame, a
// frame twice in one frame set's time is dropped, each said on a line naming the camera), and ends where its
// frames change size or its time jumps.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <ostream>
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
    std::vector<bool>
        owned;  // false for a frame shown again in a gap: its buffer goes back with its last use
};

// Why the frame sets ended.
struct InputEnd {
    enum class Kind {
        None,         // not ended, or ended where the run asked
        NoFrame,      // the input opened but gave no frame at all
        Early,        // fewer frames than the container reports
        Undecodable,  // its last frames could not be decoded
        AtItsEnd,     // the container's own end (or no count to compare with)
        Failed,       // the input could not be decoded at all, or the library raised an error
        SizeChanged,  // a frame of another size than the ones before it
        TimeJump,     // a gap or a step back in its time that no frame can fill
    };
    Kind kind = Kind::None;
    int input = -1;          // from 0, in input order
    int framesRead = 0;      // frame sets that input gave a frame to
    int framesExpected = 0;  // what its container reports, 0 when it reports nothing usable
    std::string detail;      // what happened, for Failed, SizeChanged and TimeJump
};

// How a camera was kept in step: frame sets that show a frame again because the camera has none of its own
// there, and frames dropped because their frame set had one already.
struct CameraSteps {
    int repeated = 0;
    int dropped = 0;
};

class InputDecoders {
  public:
    // Starts one decoding thread per input; frame set i is (i + leading) / fps seconds into each camera,
    // `leading` being that input's entry of `leadingFrames` (its start offset; none when not given): the
    // frames before it are decoded and dropped, and an ending names frames as the file counts them. At most
    // `depth` frames per input (at least 1) are decoded ahead of the caller and not yet given back, and no
    // input fills more than `frameLimit` frame sets. `frameCounts` are the containers' reports, used only to
    // tell an early end from the real one. Lines about frames repeated or dropped go to `notes`. An input
    // with a lens correction gives its frames corrected, on its own decoding thread.
    InputDecoders(std::vector<std::string> paths, std::vector<double> frameCounts, double fps, int depth,
                  int frameLimit, std::ostream& notes, const std::vector<int>& leadingFrames = {},
                  std::vector<std::shared_ptr<const LensCorrection>> lenses = {});
    ~InputDecoders();  // stops and joins the decoding threads
    InputDecoders(const InputDecoders&) = delete;
    InputDecoders& operator=(const InputDecoders&) = delete;

    // The next frame set, waiting for the decoders if need be; false once any input has no further frame,
    // and then ending() says which and why. An incomplete last frame set is dropped.
    bool next(FrameSet& frameSet);
    InputEnd ending() const;
    // From now on at most `depth` frames per input (at least 1) are decoded ahead; frames already decoded
    // stay.
    void setDepth(int depth);
    int frameSetsRead() const { return delivered; }
    // Per input, in input order.
    std::vector<CameraSteps> steps() const;

  private:
    std::shared_ptr<FrameLanes> lanes;
    std::vector<std::thread> decoders;
    int delivered = 0;
};
