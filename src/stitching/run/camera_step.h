#pragma once
// Which frame set each decoded frame of one camera belongs to. A frame set pairs the frames the cameras
// took at the same moment, and the moment of frame set i is i / fps seconds into every camera (fps the
// panorama's rate, the first input's). Pairing frames by their number instead, as a plain reader does, puts
// a camera out of step for good at its first irregularity: a frame the decoder drops because its bytes are
// damaged, a phone's variable frame rate, a recorder that skipped a moment. The frame's timestamp says
// where it belongs: a gap is filled by showing the next frame in the frame sets that have none, a frame that
// falls where one already is is dropped, and a frame of another size or a jump of more than
// kLongestGapSeconds ends the camera there. Without timestamps, or where they go on over frames the
// container's index lists but the stream lost, each packet that gave no frame counts as one missing frame.
#include <opencv2/core.hpp>
#include <string>

#include "stitching/run/camera_reader.h"

// A gap or a step back in a camera's time longer than this is no irregularity to smooth over.
constexpr double kLongestGapSeconds = 2.0;

class CameraStep {
  public:
    // `leadingFrames`: the camera's start offset, in frame sets; its frames before it belong to none.
    explicit CameraStep(double fps, int leadingFrames = 0);

    struct Placement {
        enum class Kind { Use, Drop, SizeChanged, TimeJump, BeforeStart };
        Kind kind = Kind::Use;
        int copies = 1;      // for Use: the frame sets it fills (more than 1 where it fills a gap)
        std::string reason;  // for anything but a plain Use: what happened, for a line naming the camera
    };

    // Where the next decoded frame goes, with `filled` frame sets of this camera filled so far.
    Placement place(const CameraFrame& frame, int filled);

  private:
    int frameSetAt(double seconds) const;
    std::string frameSetsText(int first, int last) const;

    double fps;
    int startOffset;
    int decoded = 0;
    int withoutFrame = 0;  // packets without a frame so far
    int leading = 0;       // those before the first frame
    int untimedLoss = 0;   // those the timestamps do not show
    bool timed = true;
    cv::Size size;
    double lastSeconds = 0;
};
