#include "console/progress_line.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <regex>

#include "console/console_options.h"

namespace console {
namespace {

std::string formatDuration(double seconds) {
    const long whole = static_cast<long>(std::lround(seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

std::chrono::steady_clock::time_point steadyNow() { return std::chrono::steady_clock::now(); }

// Whether a line drawn in place on standard error waits for its end; lines are drawn by one thread at a time.
std::atomic<bool> lineOpenOnTerminal{false};

}  // namespace

std::string formatProgress(const std::string& task, long done, long total, double secondsElapsed,
                           const std::string& unit) {
    std::string line = task + ": " + std::to_string(done);
    if (total > 0) line += " / " + std::to_string(total);
    line += " " + unit;
    if (secondsElapsed <= 0 || done <= 0) return line;
    const double rate = done / secondsElapsed;
    char rateText[64];
    std::snprintf(rateText, sizeof rateText, ", %.1f %s", rate,
                  unit == kFrames ? "fps" : (unit + "/s").c_str());
    line += rateText;
    if (total > 0 && done <= total) line += ", " + formatDuration((total - done) / rate) + " left";
    return line;
}

void breakProgressLine(std::ostream& out) {
    if (lineOpenOnTerminal.exchange(false)) out << '\n';
}

bool isProgressText(const std::string& line) {
    static const std::regex shape("[^:]+: [0-9]+( / [0-9]+)? [a-z]+(, .*)?");
    return std::regex_match(line, shape);
}

ProgressLine::ProgressLine(std::string task, long total)
    : ProgressLine(std::move(task), total, std::cerr, progressWanted(consoleOptions(), isatty(STDERR_FILENO)),
                   isatty(STDERR_FILENO), steadyNow) {}

ProgressLine::ProgressLine(std::string task, long total, std::ostream& out, bool enabled, bool terminal,
                           Clock clock)
    : task_(std::move(task)),
      total_(total),
      out_(out),
      enabled_(enabled),
      terminal_(terminal),
      clock_(std::move(clock)),
      start_(clock_()),
      lastShown_(start_) {}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::update(long done) {
    done_ = done;
    if (!enabled_ || finished_) return;
    if (clock_() - lastShown_ < kRefreshInterval) return;
    show(done);
}

void ProgressLine::showNow() {
    if (enabled_ && !finished_) show(done_);
}

void ProgressLine::finish() {
    if (finished_) return;
    finished_ = true;
    if (!enabled_) return;
    // On a terminal a run too short to have shown anything leaves no trace; a log asked to have progress
    // always gets the final count.
    if (shownDone_ < 0 && (terminal_ || done_ == 0)) return;
    if (shownDone_ != done_) show(done_);
    if (terminal_) {
        out_ << '\n' << std::flush;
        lineOpenOnTerminal = false;
    }
}

void ProgressLine::show(long done) {
    const auto now = clock_();
    lastShown_ = now;
    shownDone_ = done;
    const std::string line =
        formatProgress(task_, done, total_, std::chrono::duration<double>(now - start_).count(), unit_);
    // On a terminal the line is redrawn in place and cleared to its end, as a shorter line may follow.
    if (terminal_) {
        out_ << '\r' << line << "\033[K" << std::flush;
        lineOpenOnTerminal = true;
    } else {
        out_ << line << '\n' << std::flush;
    }
}

}  // namespace console
