#pragma once
// The one thread that writes panoramas to the output, in input order, from the first one on: composing
// overlaps writing, and a run that is stopped or fails keeps every panorama before the first missing one.
// The progress lines of the join-and-write rules are printed here, each once the frames it counts are in the
// file.
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "console/progress_line.h"
#include "stitching/run/encoder_picture.h"

class OrderedWriter {
  public:
    // Writes one panorama, already in the encoder's picture format; throws (any std::exception) when it
    // cannot.
    using FrameSink = std::function<void(const EncoderPicture&)>;

    // At most `window` panoramas (at least 1) wait for their turn; the next one to write is always taken.
    OrderedWriter(FrameSink sink, int window);
    ~OrderedWriter();  // stops after the panorama being written, if finish was not called
    OrderedWriter(const OrderedWriter&) = delete;
    OrderedWriter& operator=(const OrderedWriter&) = delete;

    // Panorama number `index` (from 0). Waits while it lies `window` or more past the next one to write.
    // Dropped once the writer has stopped.
    void submit(int index, EncoderPicture panorama);
    // Panorama `index` will never come: nothing from it on is written.
    void missing(int index, const std::string& reason);
    // Prints "Stitching progress: frames / total = ..%" once `frames` panoramas are written; lines are kept
    // in the order they are asked for. A line whose frames are never written is not printed.
    void progressAt(int frames, int total);
    // The panoramas the run means to write, for the live progress line from its first showing.
    void expectTotal(int total);
    // Returns once every progress line asked for so far is printed or can no longer be.
    void waitForProgressLines();
    // Returns once `count` panoramas are written or writing has stopped.
    void waitForWritten(int count);
    // No panorama from `end` on will come: writes what is left before it and stops the thread.
    void finish(int end);

    int written() const;
    // Why writing stopped before the end: the sink's error, or the reason given for a missing panorama.
    bool failed() const;
    std::string failure() const;
    bool sinkFailed() const;

  private:
    void writeInOrder();
    bool stoppedLocked() const { return !failureText.empty() || nextIndex >= endIndex; }

    FrameSink sink;
    const int window;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<int, EncoderPicture> waiting;
    std::deque<std::pair<int, int>> progressLines;  // frames, total
    int progressTotal = 0;
    // The live line on standard error (shown on a terminal or when asked for), touched by the writing
    // thread alone.
    console::ProgressLine liveProgress{"Stitching", 0};
    int nextIndex = 0;
    int endIndex = INT_MAX;
    int missingIndex = INT_MAX;
    std::string missingReason;
    std::string failureText;
    bool sinkError = false;
    bool finished = false;
    std::thread thread;
};
