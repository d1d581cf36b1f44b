#include "stage_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>

#include "common/child_process.h"
#include "console/progress_line.h"
#include "signal_relay.h"

namespace {

// Lines of a stage's standard error kept for the job's own messages.
const std::size_t kErrorLinesKept = 8;
// How often the wait looks at signals while the stage writes nothing.
const int kPollMilliseconds = 50;

// The posix_spawn file actions, released on every path.
struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Descriptor {
    int fd = -1;
    ~Descriptor() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// Where the stage's standard error goes: the reading end stays here, the writing end becomes the child's
// descriptor 2. A terminal of its own when ours is one, in raw mode so its bytes pass unchanged.
bool openErrorChannel(Descriptor& reading, Descriptor& writing) {
    int pair[2];
    if (isatty(STDERR_FILENO)) {
        if (openpty(&pair[0], &pair[1], nullptr, nullptr, nullptr) != 0) return false;
        struct termios mode {};
        if (tcgetattr(pair[1], &mode) == 0) {
            cfmakeraw(&mode);
            tcsetattr(pair[1], TCSANOW, &mode);
        }
    } else if (pipe(pair) != 0) {
        return false;
    }
    reading.fd = pair[0];
    writing.fd = pair[1];
    // Neither end may stay open in a later child; the child's descriptor 2 is a duplicate, which is kept.
    fcntl(reading.fd, F_SETFD, FD_CLOEXEC);
    fcntl(writing.fd, F_SETFD, FD_CLOEXEC);
    return true;
}

// The last complete lines of what the stage writes. A carriage return starts the line afresh (that is how
// a progress line is redrawn), and lines in the progress lines' form are not kept.
class ErrorLines {
  public:
    void add(const char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const char c = bytes[i];
            if (c == '\n') {
                end();
            } else if (c == '\r') {
                current_.clear();
            } else {
                current_ += c;
            }
        }
    }
    std::vector<std::string> lines() {
        end();
        return {lines_.begin(), lines_.end()};
    }

  private:
    void end() {
        const std::string line = withoutControls(current_);
        current_.clear();
        if (line.empty() || console::isProgressText(line)) return;
        lines_.push_back(line);
        if (lines_.size() > kErrorLinesKept) lines_.pop_front();
    }
    // Terminal control sequences (ESC [ ... letter), such as the clearing after a progress line.
    static std::string withoutControls(const std::string& text) {
        std::string plain;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
                i += 2;
                while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
                continue;
            }
            plain += text[i];
        }
        return plain;
    }

    std::string current_;
    std::deque<std::string> lines_;
};

void writeAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

enum class Relayed { bytes, nothing, closed };

// Copies what there is to read, waiting for it at most timeoutMilliseconds, to our standard error.
Relayed relay(int fd, ErrorLines& lines, int timeoutMilliseconds) {
    struct pollfd wanted {
        fd, POLLIN, 0
    };
    if (poll(&wanted, 1, timeoutMilliseconds) <= 0) return Relayed::nothing;
    char buffer[4096];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) return Relayed::nothing;
    // A terminal whose other side is closed reads as an error (EIO), a pipe as its end.
    if (count <= 0) return Relayed::closed;
    writeAll(STDERR_FILENO, buffer, static_cast<std::size_t>(count));
    lines.add(buffer, static_cast<std::size_t>(count));
    return Relayed::bytes;
}

}  // namespace

StageResult runStageProgram(const StageCommand& command) {
    StageResult result;
    std::vector<std::string> arguments = command.argv;
    std::vector<std::string> environment = environmentWith(command.environment);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);

    Descriptor errorsIn;
    Descriptor errorsOut;
    if (!openErrorChannel(errorsIn, errorsOut)) {
        result.startError = std::string("cannot make a channel for its messages: ") + std::strerror(errno);
        return result;
    }
    FileActions setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, errorsOut.fd, 2);
    // The log is opened after the change of directory, so a relative log name is the child's.
    posix_spawn_file_actions_addchdir_np(&setup.actions, command.workingDirectory.c_str());
    posix_spawn_file_actions_addopen(&setup.actions, 1, command.outputLog.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const OwnGroupSpawnAttributes attributes;

    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, argv[0], &setup.actions, attributes.get(), argv.data(), envp.data());
    errorsOut.reset();
    if (spawned != 0) {
        result.startError = std::strerror(spawned);
        return result;
    }

    ErrorLines lines;
    int passedOn = 0;
    bool reading = true;
    bool ended = false;
    int status = 0;
    while (true) {
        // Once it has ended, what it wrote last is read without waiting; a descendant that keeps the
        // channel open does not hold the job.
        const Relayed relayed =
            reading ? relay(errorsIn.fd, lines, ended ? 0 : kPollMilliseconds) : Relayed::closed;
        reading = relayed != Relayed::closed;
        if (ended) {
            if (relayed == Relayed::bytes) continue;
            break;
        }
        if (!reading) usleep(kPollMilliseconds * 1000);
        for (; passedOn < SignalRelay::received(); ++passedOn) {
            if (result.passedOn == 0) result.passedOn = SignalRelay::first();
            kill(child, SignalRelay::latest());
        }
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) {
            ended = true;
        } else if (waited < 0 && errno != EINTR) {
            result.startError = std::strerror(errno);
            return result;
        }
    }
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.lastErrorLines = lines.lines();
    return result;
}
