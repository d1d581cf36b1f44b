#include "stitching/run/input_decoders.h"

#include <algorithm>
#include <deque>

#include "stitching/lens/lens_correction.h"
#include "stitching/run/camera_reader.h"
#include "stitching/run/camera_step.h"

namespace {

// Lines per camera about frames repeated or dropped; the rest are counted and said once at the end.
constexpr int kNotesPerCamera = 5;

}  // namespace

// The shared state of the decoding threads and of the frame sets still out: one lane per input, guarded by
// one mutex (a few operations per frame).
class FrameLanes {
  public:
    // A decoded frame and the frame sets it fills (more than one where it is shown again in a gap).
    struct Entry {
        cv::Mat frame;
        int copies = 1;
    };
    struct Lane {
        std::string path;
        std::shared_ptr<const LensCorrection> lens;
        cv::Mat distorted;  // the decoded frame, when a lens correction makes the frame from it
        int framesExpected = 0;
        std::deque<Entry> ready;
        std::vector<cv::Mat> spare;
        int outstanding = 0;    // decoded or being decoded, not yet given back
        int filled = 0;         // frame sets given a frame
        int leadingFrames = 0;  // the start offset: frames decoded and dropped before the first frame set
        bool ended = false;
        InputEnd end;
        CameraSteps steps;
        int notesGiven = 0;
    };

    FrameLanes(double fps, int depth, int frameLimit, std::ostream& notes)
        : fps(fps), depth(std::max(depth, 1)), frameLimit(frameLimit), notes(notes) {}

    void decode(size_t input);
    void giveBack(size_t input, cv::Mat frame);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Lane> lanes;
    const double fps;
    int depth;  // changed only under the mutex
    const int frameLimit;
    bool stopping = false;
    InputEnd ending;

  private:
    // Ends the lane (the lock held), keeping a frame that came with the end to nobody.
    void end(size_t input, InputEnd::Kind kind, const std::string& detail = "");
    void note(Lane& lane, const std::string& line);
    std::ostream& notes;
};

void FrameLanes::end(size_t input, InputEnd::Kind kind, const std::string& detail) {
    Lane& lane = lanes[input];
    lane.ended = true;
    lane.end.kind = kind;
    lane.end.input = static_cast<int>(input);
    lane.end.framesRead = lane.filled + lane.leadingFrames;
    lane.end.framesExpected = lane.framesExpected;
    lane.end.detail = detail;
    changed.notify_all();
}

void FrameLanes::note(Lane& lane, const std::string& line) {
    if (lane.notesGiven < kNotesPerCamera)
        notes << lane.path << ": " << line << ", keeping the camera in step." << std::endl;
    else if (lane.notesGiven == kNotesPerCamera)
        notes << lane.path << ": further frames shown again or dropped are counted, not listed." << std::endl;
    ++lane.notesGiven;
}

void FrameLanes::decode(size_t input) {
    Lane& lane = lanes[input];
    std::string error;
    std::unique_ptr<CameraReader> reader;
    try {
        reader = CameraReader::open(lane.path, error);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (!reader) {
        std::lock_guard<std::mutex> lock(mutex);
        end(input, InputEnd::Kind::Failed, error);
        return;
    }
    // The frames before the first frame set are passed over from the key frame before it where the container
    // allows (a frame set earlier still: a frame a little early in its time belongs to it); decoding them
    // from the start gives the same frames, only later.
    if (lane.leadingFrames > 1) reader->seekBefore((lane.leadingFrames - 1) / fps);
    CameraStep step(fps, lane.leadingFrames);
    for (;;) {
        cv::Mat buffer;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return stopping || lane.outstanding < depth; });
            if (stopping) return;
            if (lane.filled >= frameLimit) {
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
        // The reader is this thread's alone; the lock is held only to hand frames over.
        CameraFrame frame;
        CameraReader::Result result = CameraReader::Result::Failed;
        try {
            result = reader->read(lane.lens ? lane.distorted : buffer, frame);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        // Where the frame goes, and its lens correction, outside the lock: this thread alone changes
        // `filled`.
        CameraStep::Placement placement;
        if (result == CameraReader::Result::Frame) {
            placement = step.place(frame, lane.filled);
            try {
                if (placement.kind == CameraStep::Placement::Kind::Use && lane.lens)
                    lane.lens->apply(lane.distorted, buffer);
            } catch (const std::exception& failure) {
                error = failure.what();
                result = CameraReader::Result::Failed;
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (result != CameraReader::Result::Frame) {
            --lane.outstanding;
            if (result == CameraReader::Result::Failed)
                end(input, InputEnd::Kind::Failed, error.empty() ? reader->error() : error);
            else if (lane.filled == 0)
                end(input, InputEnd::Kind::NoFrame);
            // Packets missing from the file show one cut short; packets that are there but give no frame,
            // damage at its end.
            else if (lane.framesExpected > 0 && reader->packets() < lane.framesExpected)
                end(input, InputEnd::Kind::Early);
            else if (frame.packetsWithoutFrame > 0)
                end(input, InputEnd::Kind::Undecodable);
            else if (lane.framesExpected > 0 && lane.filled + lane.leadingFrames < lane.framesExpected)
                end(input, InputEnd::Kind::Early);
            else
                end(input, InputEnd::Kind::AtItsEnd);
            return;
        }
        using Kind = CameraStep::Placement::Kind;
        if (placement.kind == Kind::BeforeStart) {
            --lane.outstanding;
            lane.spare.push_back(std::move(buffer));
            continue;
        }
        if (placement.kind == Kind::SizeChanged || placement.kind == Kind::TimeJump) {
            --lane.outstanding;
            end(input,
                placement.kind == Kind::SizeChanged ? InputEnd::Kind::SizeChanged : InputEnd::Kind::TimeJump,
                placement.reason);
            return;
        }
        if (placement.kind == Kind::Drop) {
            --lane.outstanding;
            lane.spare.push_back(std::move(buffer));
            ++lane.steps.dropped;
            note(lane, placement.reason);
            continue;
        }
        const int copies = std::min(placement.copies, frameLimit - lane.filled);
        if (copies > 1) {
            lane.steps.repeated += copies - 1;
            note(lane, placement.reason);
        }
        lane.ready.push_back({std::move(buffer), copies});
        lane.filled += copies;
        changed.notify_all();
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
    : frames(std::move(other.frames)), lanes(std::move(other.lanes)), owned(std::move(other.owned)) {}

FrameSet& FrameSet::operator=(FrameSet&& other) noexcept {
    if (this != &other) {
        release();
        frames = std::move(other.frames);
        lanes = std::move(other.lanes);
        owned = std::move(other.owned);
    }
    return *this;
}

void FrameSet::release() {
    if (lanes)
        for (size_t j = 0; j < frames.size(); ++j)
            if (j < owned.size() && owned[j]) lanes->giveBack(j, std::move(frames[j]));
    frames.clear();
    owned.clear();
    lanes.reset();
}

InputDecoders::InputDecoders(std::vector<std::string> paths, std::vector<double> frameCounts, double fps,
                             int depth, int frameLimit, std::ostream& notes,
                             const std::vector<int>& leadingFrames,
                             std::vector<std::shared_ptr<const LensCorrection>> lenses)
    : lanes(std::make_shared<FrameLanes>(fps, depth, frameLimit, notes)) {
    lanes->lanes.resize(paths.size());
    for (size_t j = 0; j < paths.size(); ++j) {
        FrameLanes::Lane& lane = lanes->lanes[j];
        lane.path = paths[j];
        if (j < lenses.size()) lane.lens = lenses[j];
        double count = j < frameCounts.size() ? frameCounts[j] : 0;
        lane.framesExpected = count >= 1 && count < 1e9 ? static_cast<int>(count) : 0;
        lane.leadingFrames = j < leadingFrames.size() ? std::max(leadingFrames[j], 0) : 0;
    }
    for (size_t j = 0; j < paths.size(); ++j) decoders.emplace_back([this, j] { lanes->decode(j); });
}

InputDecoders::~InputDecoders() {
    {
        std::lock_guard<std::mutex> lock(lanes->mutex);
        // A decoder in the middle of a read finishes it and stops at its next wait, so the join
        // can last one read.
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
            lanes->ending.framesRead = first->filled + first->leadingFrames;
            lanes->ending.framesExpected = first->framesExpected;
        }
        return false;
    }
    for (FrameLanes::Lane& lane : all) {
        FrameLanes::Entry& entry = lane.ready.front();
        if (entry.copies > 1) {
            // Shown again in a gap: the frame goes back with the last frame set that shows it.
            --entry.copies;
            frameSet.frames.push_back(entry.frame);
            frameSet.owned.push_back(false);
            continue;
        }
        frameSet.frames.push_back(std::move(entry.frame));
        frameSet.owned.push_back(true);
        lane.ready.pop_front();
    }
    frameSet.lanes = lanes;
    ++delivered;
    return true;
}

void InputDecoders::setDepth(int depth) {
    std::lock_guard<std::mutex> lock(lanes->mutex);
    lanes->depth = std::max(depth, 1);
    lanes->changed.notify_all();
}

InputEnd InputDecoders::ending() const {
    std::lock_guard<std::mutex> lock(lanes->mutex);
    return lanes->ending;
}

std::vector<CameraSteps> InputDecoders::steps() const {
    std::lock_guard<std::mutex> lock(lanes->mutex);
    std::vector<CameraSteps> all;
    for (const FrameLanes::Lane& lane : lanes->lanes) all.push_back(lane.steps);
    return all;
}
