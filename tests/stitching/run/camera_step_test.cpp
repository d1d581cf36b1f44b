// Where each decoded frame of a camera goes among the frame sets, told by its timestamp (or, without one, by
// the packets that gave no frame).
#include "stitching/run/camera_step.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();

// One decoded frame: its time, the packets before it that gave none, and its width (height 48).
struct Frame {
    double seconds;
    int withoutFrame = 0;
    int width = 64;
};

// The frames' placements at 10 frame sets a second as one string: "u" a frame set filled, "uu" one frame
// shown in two, "d" dropped, "-" before the camera's start offset, "S" another size, "J" a jump; a camera
// ends at S or J.
std::string placements(const std::vector<Frame>& frames, std::string* lastReason, int leading) {
    CameraStep step(10, leading);
    std::string trace;
    int filled = 0;
    for (const Frame& frame : frames) {
        CameraFrame decoded;
        decoded.seconds = frame.seconds;
        decoded.packetsWithoutFrame = frame.withoutFrame;
        decoded.size = cv::Size(frame.width, 48);
        const CameraStep::Placement placement = step.place(decoded, filled);
        if (lastReason != nullptr && !placement.reason.empty()) *lastReason = placement.reason;
        using Kind = CameraStep::Placement::Kind;
        if (placement.kind == Kind::SizeChanged) return trace + "S";
        if (placement.kind == Kind::TimeJump) return trace + "J";
        if (placement.kind == Kind::BeforeStart) {
            trace += "-";
            continue;
        }
        if (placement.kind == Kind::Drop) {
            trace += "d";
            continue;
        }
        EXPECT_GE(placement.copies, 1);
        trace += std::string(placement.copies, 'u') + " ";
        filled += placement.copies;
    }
    return trace;
}

TEST(CameraStep, EachFrameGoesToTheFrameSetItsTimeSaysGapsAreFilledAndExtraFramesDropped) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        std::string trace;
        std::string reason;  // part of the last line said, when one is
        int leading = 0;     // the camera's start offset
    };
    const std::vector<Case> cases = {
        {"steady", {{0}, {0.1}, {0.2}, {0.3}}, "u u u u ", ""},
        {"jitter within half a frame", {{0}, {0.13}, {0.19}, {0.31}}, "u u u u ", ""},
        {"two frames missing",
         {{0}, {0.1}, {0.4}, {0.5}},
         "u u uuu u ",
         "frame sets 3-4 have no frame (its timestamps go from 0.100 s to 0.400 s)"},
        {"undecodable frames",
         {{0}, {0.3, 2}, {0.4}},
         "u uuu u ",
         "frame sets 2-3 have no frame (2 frames cannot be decoded)"},
        {"a frame twice in one frame set's time",
         {{0}, {0.1}, {0.12}, {0.2}},
         "u u du ",
         "its frame at 0.120 s falls in frame set 2, which has a frame already; it is dropped"},
        {"no timestamps: packets count",
         {{kNoTime}, {kNoTime}, {kNoTime, 1}, {kNoTime}},
         "u u uu u ",
         "frame set 3 has no frame (1 frame cannot be decoded)"},
        {"the first frames undecodable", {{0, 1}, {0.1}}, "uu u ", "frame set 1 has no frame"},
        {"another size",
         {{0}, {0.1}, {0.2, 0, 32}},
         "u u S",
         "frame 3 is 32x48, but the frames before it are 64x48"},
        {"a jump of minutes",
         {{0}, {0.1}, {300}},
         "u u J",
         "frame 3 comes more than 2.000 s after the frame before it"},
        {"time going back",
         {{0}, {0.1}, {0.2}, {0.3}, {-5}},
         "u u u u J",
         "frame 5 goes more than 2.000 s back in time"},
        {"a gap of two seconds is filled",
         {{0}, {2.0}},
         "u " + std::string(20, 'u') + " ",
         "frame sets 2-20"},
        {"a start offset of two frames",
         {{0}, {0.1}, {0.2}, {0.4}},
         "--u uu ",
         "frame set 2 has no frame",
         2},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(placements(c.frames, &reason, c.leading), c.trace) << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
}

}  // namespace
