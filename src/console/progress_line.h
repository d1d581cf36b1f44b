#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

namespace console {

// The unit of most progress lines, whose rate is given in fps.
inline const std::string kFrames = "frames";

// The text of one progress line: "Stitching: 120 / 300 frames, 24.0 fps, 0:07 left". A total of 0 or less
// means unknown, and the line then ends after the rate. Before any time has passed there is no rate. Work
// counted in other units says so: "Calibrating: 2 / 6 steps, 0.8 steps/s, 0:05 left".
std::string formatProgress(const std::string& task, long done, long total, double secondsElapsed,
                           const std::string& unit = kFrames);

// Whether a line of text is one of those progress lines (for a reader of another program's messages).
bool isProgressText(const std::string& line);

// Ends a progress line that is being redrawn on the terminal, so that a message written now starts on a
// line of its own (the progress line is drawn afresh below it at its next refresh). Nothing otherwise.
void breakProgressLine(std::ostream& out);

// A status line for long work on standard error: frames done of total, frames per second and time left.
// It is redrawn in place on a terminal and written as plain lines elsewhere (when asked for with
// --progress), and refreshed at most twice a second however often update() is called, so a tight loop
// pays one clock read per frame.
class ProgressLine {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Shown on std::cerr when the process-wide console options want progress.
    ProgressLine(std::string task, long total);
    // For tests and special streams: shown on out when enabled; terminal chooses redraw in place.
    ProgressLine(std::string task, long total, std::ostream& out, bool enabled, bool terminal, Clock clock);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine();

    void update(long done);
    // For work whose total is learnt once it has started; 0 or less is unknown.
    void setTotal(long total) { total_ = total; }
    long total() const { return total_; }
    // For work counted in something else than frames ("steps").
    void setUnit(std::string unit) { unit_ = std::move(unit); }
    // Shows the line at once, with the count so far: for work whose first count takes long to come.
    void showNow();
    // Shows the last count once more, exactly, and ends the line; later calls do nothing. On a terminal
    // a run that never showed a line leaves none.
    void finish();

  private:
    void show(long done);

    static constexpr std::chrono::milliseconds kRefreshInterval{500};

    std::string task_;
    long total_;
    std::string unit_ = kFrames;
    std::ostream& out_;
    bool enabled_;
    bool terminal_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_;
    long done_ = 0;
    long shownDone_ = -1;
    bool finished_ = false;
};

}  // namespace console
