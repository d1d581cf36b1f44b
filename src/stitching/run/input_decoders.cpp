#include "stitching/run/input_decoders.h"

#include <algorithm>
#include <deque>

#include "stitching/lens/lens_correction.h"

namespace {

// After a failed read before the container's end, this many more frames are tried: a later one that decodes
// shows a damaged frame rather than a file that ends early.
constexpr int PROBE_READS = 3;

}  // namespace

// The shared state of the decoding threads and of the frame sets still out: one lane per input, guarded by
// one mutex (a few operations per frame).
class FrameLanes {
  public:
    struct Lane {
        cv::VideoCapture capture;
        std::shared_ptr<const LensCorrection> lens;
        cv::Mat distorted;  // the decoded frame, when a lens correction makes the frame from it
        int framesExpected = 0;
        std::deque<cv::Mat> ready;
        std::vector<cv::Mat> spare;
        int outstanding = 0;  // decoded or being decoded, not yet given back
        int framesRead = 0;   // the leading frames included
        int leadingFrames = 0;
        bool ended = false;
        InputEnd end;
    };

    FrameLanes(int depth, int frameLimit) : depth(std::max(depth, 1)), frameLimit(frameLimit) {}

    void decode(size_t input);
    // Drops the lane's leading frames; false when the input ended (or the run stops) among them.
    bool skipLeadingFrames(size_t input);
    void giveBack(size_t input, cv::Mat frame);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Lane> lanes;
    const int depth;
    const int frameLimit;
    bool stopping = false;
    InputEnd ending;

  private:
    InputEnd::Kind diagnose(Lane& lane);
};

InputEnd::Kind FrameLanes::diagnose(Lane& lane) {
    if (lane.framesRead == 0) return InputEnd::Kind::NoFrame;
    if (lane.framesExpected <= 0 || lane.framesRead >= lane.framesExpected) return InputEnd::Kind::AtItsEnd;
    for (int probe = 0; probe < PROBE_READS; ++probe)
        if (lane.capture.grab()) return InputEnd::Kind::Undecodable;
    return InputEnd::Kind::Early;
}

bool FrameLanes::skipLeadingFrames(size_t input) {
    Lane& lane = lanes[input];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return false;
            if (lane.framesRead >= lane.leadingFrames) return true;
        }
        InputEnd end;
        bool decoded = false;
        try {
            decoded = lane.capture.grab();
            if (!decoded) end.kind = diagnose(lane);
        } catch (const std::exception& error) {
            end.kind = InputEnd::Kind::Failed;
            end.detail = error.what();
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (decoded) {
            ++lane.framesRead;
            continue;
        }
        lane.ended = true;
        end.input = static_cast<int>(input);
        end.framesRead = lane.framesRead;
        end.framesExpected = lane.framesExpected;
        lane.end = end;
        changed.notify_all();
        return false;
    }
}

void FrameLanes::decode(size_t input) {
    Lane& lane = lanes[input];
    if (!skipLeadingFrames(input)) return;
    for (;;) {
        cv::Mat buffer;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return stopping || lane.outstanding < depth; });
            if (stopping) return;
            if (lane.framesRead - lane.leadingFrames >= frameLimit) {
                lane.ended = true;
                changed.notify_all();
                return;
            }
            if (!lane.spare.empty()) {
                buffer = std::move(lane.spare.back());
                lane.spare.pop_back();
            }
            ++lane.outstanding;
        }
        // The capture is this thread's alone; the lock is held only to hand frames over.
        InputEnd end;
        bool decoded = false;
        try {
            cv::Mat& target = lane.lens ? lane.distorted : buffer;
            decoded = lane.capture.read(target) && !target.empty();
            if (decoded && lane.lens) lane.lens->apply(lane.distorted, buffer);
            if (!decoded) end.kind = diagnose(lane);
        } catch (const std::exception& error) {
            end.kind = InputEnd::Kind::Failed;
            end.detail = error.what();
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (decoded) {
            lane.ready.push_back(std::move(buffer));
            ++lane.framesRead;
        } else {
            --lane.outstanding;
            lane.ended = true;
            end.input = static_cast<int>(input);
            end.framesRead = lane.framesRead;
            end.framesExpected = lane.framesExpected;
            lane.end = end;
        }
        changed.notify_all();
        if (!decoded) return;
    }
}

void FrameLanes::giveBack(size_t input, cv::Mat frame) {
    std::lock_guard<std::mutex> lock(mutex);
    Lane& lane = lanes[input];
    --lane.outstanding;
    // A buffer someone else still holds is left to them; the decoder then allocates a new one.
    if (!frame.empty() && frame.u != nullptr && frame.u->refcount == 1)
        lane.spare.push_back(std::move(frame));
    changed.notify_all();
}

FrameSet::FrameSet(FrameSet&& other) noexcept
    : frames(std::move(other.frames)), lanes(std::move(other.lanes)) {}

FrameSet& FrameSet::operator=(FrameSet&& other) noexcept {
    if (this != &other) {
        release();
        frames = std::move(other.frames);
        lanes = std::move(other.lanes);
    }
    return *this;
}

void FrameSet::release() {
    if (lanes)
        for (size_t j = 0; j < frames.size(); ++j) lanes->giveBack(j, std::move(frames[j]));
    frames.clear();
    lanes.reset();
}

InputDecoders::InputDecoders(std::vector<cv::VideoCapture> videos, std::vector<double> frameCounts, int depth,
                             int frameLimit, const std::vector<int>& leadingFrames,
                             std::vector<std::shared_ptr<const LensCorrection>> lenses)
    : lanes(std::make_shared<FrameLanes>(depth, frameLimit)) {
    lanes->lanes.resize(videos.size());
    for (size_t j = 0; j < videos.size(); ++j) {
        FrameLanes::Lane& lane = lanes->lanes[j];
        lane.capture = std::move(videos[j]);
        if (j < lenses.size()) lane.lens = lenses[j];
        double count = j < frameCounts.size() ? frameCounts[j] : 0;
        lane.framesExpected = count >= 1 && count < 1e9 ? static_cast<int>(count) : 0;
        lane.leadingFrames = j < leadingFrames.size() ? std::max(leadingFrames[j], 0) : 0;
    }
    for (size_t j = 0; j < videos.size(); ++j) decoders.emplace_back([this, j] { lanes->decode(j); });
}

InputDecoders::~InputDecoders() {
    {
        std::lock_guard<std::mutex> lock(lanes->mutex);
        lanes->stopping = true;
        lanes->changed.notify_all();
    }
    for (std::thread& decoder : decoders) decoder.join();
}

bool InputDecoders::next(FrameSet& frameSet) {
    frameSet.release();
    std::unique_lock<std::mutex> lock(lanes->mutex);
    std::vector<FrameLanes::Lane>& all = lanes->lanes;
    auto exhausted = [](const FrameLanes::Lane& lane) { return lane.ended && lane.ready.empty(); };
    lanes->changed.wait(lock, [&] {
        return std::any_of(all.begin(), all.end(), exhausted) ||
               std::all_of(all.begin(), all.end(),
                           [](const FrameLanes::Lane& lane) { return !lane.ready.empty(); });
    });
    auto first = std::find_if(all.begin(), all.end(), exhausted);
    if (first != all.end()) {
        if (lanes->ending.input < 0) {
            lanes->ending = first->end;
            lanes->ending.input = static_cast<int>(first - all.begin());
            lanes->ending.framesRead = first->framesRead;
            lanes->ending.framesExpected = first->framesExpected;
        }
        return false;
    }
    for (FrameLanes::Lane& lane : all) {
        frameSet.frames.push_back(std::move(lane.ready.front()));
        lane.ready.pop_front();
    }
    frameSet.lanes = lanes;
    ++delivered;
    return true;
}

InputEnd InputDecoders::ending() const {
    std::lock_guard<std::mutex> lock(lanes->mutex);
    return lanes->ending;
}
