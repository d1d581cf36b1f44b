/*
 * Turns a decoded frame's time, or its count where times are missing, into a zero-based frame set
 * index and weighs that against the frame sets already filled. place() has to see each decoded
 * frame once and in decoding order, because the counters and the last time it keeps position the
 * next frame. The `filled` passed next must include the copies returned for a Use. Texts count
 * from 1.
 */
#include "stitching/run/camera_step.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

std::string sizeText(cv::Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

std::string secondsText(double seconds) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(3);
    text << seconds << " s";
    return text.str();
}

}  // namespace

// A rate that is NaN, infinite, zero or negative becomes 1, and a negative offset becomes 0.
CameraStep::CameraStep(double fps, int leadingFrames)
    : fps(std::isfinite(fps) && fps > 0 ? fps : 1), startOffset(std::max(leadingFrames, 0)) {}

// The clamp comes before the cast because converting a double outside int's range is undefined.
// NaN would pass both comparisons, so place() calls this only while `timed` holds. At 25 fps with
// 1 leading and 2 untimed losses, 0.4 s gives 10 + 1 + 2 = 13.
int CameraStep::frameSetAt(double seconds) const {
    const double frameSet = std::round(seconds * fps) + leading + untimedLoss;
    return frameSet > 1e9 ? 1000000000 : (frameSet < -1e9 ? -1000000000 : static_cast<int>(frameSet));
}

std::string CameraStep::frameSetsText(int first, int last) const {
    if (first == last) return "frame set " + std::to_string(first + 1) + " has";
    return "frame sets " + std::to_string(first + 1) + "-" + std::to_string(last + 1) + " have";
}

CameraStep::Placement CameraStep::place(const CameraFrame& frame, int filled) {
    Placement placement;
    const bool first = decoded == 0;
    ++decoded;
    withoutFrame += frame.packetsWithoutFrame;
    if (first) {
        size = frame.size;
        leading = frame.packetsWithoutFrame;
        timed = std::isfinite(frame.seconds);
    } else if (frame.size != size) {
        placement.kind = Placement::Kind::SizeChanged;
        placement.reason = "frame " + std::to_string(decoded + withoutFrame) + " is " + sizeText(frame.size) +
                           ", but the frames before it are " + sizeText(size);
        return placement;
    }
    // A single frame without a time switches the camera to counting for the rest of its run.
    timed = timed && std::isfinite(frame.seconds);
    // Frames lost where the timestamps go on as if none were (a demuxer that counts the packets it finds):
    // the loss moves the camera's later frames on by what the timestamps do not show.
    if (timed && !first && frame.packetsWithoutFrame > 0) {
        // At 25 fps, 2 lost packets and a step of 0.04 s show 1 set where 3 passed, so 2 are
        // added; a step of 0.12 s shows all 3 and adds nothing.
        const double shown = std::round((frame.seconds - lastSeconds) * fps);
        untimedLoss += std::max(0, frame.packetsWithoutFrame + 1 - static_cast<int>(std::max(shown, 0.0)));
    }
    const int at = (timed ? frameSetAt(frame.seconds) : decoded - 1 + withoutFrame) - startOffset;
    if (at < 0 && filled == 0) {
        placement.kind = Placement::Kind::BeforeStart;
        if (timed) lastSeconds = frame.seconds;
        return placement;
    }
    // Kept for the message, as the next line overwrites it.
    const double previous = lastSeconds;
    if (timed) lastSeconds = frame.seconds;
    // At least 1, so that a very low rate still accepts neighbouring frame sets.
    const int longest = std::max(1, static_cast<int>(std::lround(kLongestGapSeconds * fps)));
    const std::string times = timed ? " (its timestamps go from " + secondsText(previous) + " to " +
                                          secondsText(frame.seconds) + ")"
                                    : "";
    if (at - filled > longest || filled - at > longest) {
        placement.kind = Placement::Kind::TimeJump;
        placement.reason =
            "frame " + std::to_string(decoded + withoutFrame) +
            (at > filled
                 ? " comes more than " + secondsText(kLongestGapSeconds) + " after the frame before it"
                 : " goes more than " + secondsText(kLongestGapSeconds) + " back in time") +
            times;
        return placement;
    }
    if (at < filled) {
        placement.kind = Placement::Kind::Drop;
        placement.reason = "its frame at " + (timed ? secondsText(frame.seconds) : std::to_string(decoded)) +
                           " falls in frame set " + std::to_string(at + 1) +
                           ", which has a frame already; it is dropped";
        return placement;
    }
    // With 10 sets filled and a frame at index 12, it fills 10, 11 and 12: 3 copies, the first 2
    // reported as the gap.
    placement.copies = at - filled + 1;
    if (placement.copies > 1) {
        const std::string why =
            frame.packetsWithoutFrame > 0
                ? " (" + std::to_string(frame.packetsWithoutFrame) +
                      (frame.packetsWithoutFrame == 1 ? " frame cannot" : " frames cannot") + " be decoded)"
                : times;
        placement.reason =
            frameSetsText(filled, at - 1) + " no frame" + why + "; the frame after the gap is shown there";
    }
    return placement;
}
