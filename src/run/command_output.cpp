/*
 * Starts a command with its two output streams on pipes, collects both until they close or time
 * runs out, and then reaps it. The child leads its own process group, which is what lets a timeout
 * kill it together with the helpers it started. Failures are reported in the result's fields, and
 * firstComplaint picks the most telling one.
 */
#include "command_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Owns both descriptors of a pipe; -1 marks an end that is closed or was never opened.
// Close-on-exec keeps the originals out of the child, which gets only the copies made as its
// descriptors 1 and 2.
struct Pipe {
    int ends[2] = {-1, -1};
    bool open() { return pipe2(ends, O_CLOEXEC) == 0; }
    ~Pipe() {
        for (int end : ends)
            if (end >= 0) close(end);
    }
    void closeEnd(int which) {
        if (ends[which] >= 0) close(ends[which]);
        // Without this the destructor would close the number again, which may by then belong to
        // another file.
        ends[which] = -1;
    }
};

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

std::string firstLineOf(const std::string& text) {
    const std::size_t start = text.find_first_not_of("\n");
    if (start == std::string::npos) return "";
    // When no newline follows, the length is far too large and substr cuts it at the end of the
    // text.
    return text.substr(start, text.find('\n', start) - start);
}

// Reads both pipes until they close or the deadline passes; false when it passed.
bool readUntilClosed(Pipe& out, Pipe& err, CommandOutput& output, Clock::time_point deadline) {
    char buffer[4096];
    while (out.ends[0] >= 0 || err.ends[0] >= 0) {
        // Worked out anew each round, so a command that keeps printing cannot stretch its time.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        // poll ignores negative descriptors, so a pipe that has closed drops out while the other
        // is still read. Reading both together keeps the child from blocking on a full pipe.
        pollfd wanted[2] = {{out.ends[0], POLLIN, 0}, {err.ends[0], POLLIN, 0}};
        if (poll(wanted, 2, static_cast<int>(left)) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, since a hang-up can come without POLLIN; the read then
            // returns 0 and the end is closed.
            if (wanted[i].fd < 0 || wanted[i].revents == 0) continue;
            const ssize_t got = read(wanted[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            Pipe& source = i == 0 ? out : err;
            if (got <= 0) {
                source.closeEnd(0);
                continue;
            }
            (i == 0 ? output.out : output.err).append(buffer, static_cast<std::size_t>(got));
        }
    }
    return true;
}

}  // namespace

std::string CommandOutput::firstComplaint() const {
    if (!startError.empty()) return startError;
    if (timedOut) return "it did not answer in time";
    const std::string line = firstLineOf(err);
    return line.empty() ? firstLineOf(out) : line;
}

// argv must hold at least the program's name; a name without a slash is looked up in PATH.
CommandOutput runForOutput(const std::vector<std::string>& argv, double timeoutSeconds) {
    CommandOutput output;
    Pipe out, err;
    if (!out.open() || !err.open()) {
        output.startError = std::string("cannot make a pipe: ") + std::strerror(errno);
        return output;
    }
    FileActions setup;
    // A command that reads its input gets the end of file at once instead of waiting on the
    // terminal.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.ends[1], 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err.ends[1], 2);
    // Spawning wants mutable char pointers, so these copies must live until the call is over.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = environmentWith({});
    std::vector<char*> argPointers = pointersTo(arguments);
    std::vector<char*> envPointers = pointersTo(environment);
    const OwnGroupSpawnAttributes attributes;
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argPointers[0], &setup.actions, attributes.get(),
                                     argPointers.data(), envPointers.data());
    // The error number is the return value here; errno is not what tells the reason.
    if (spawned != 0) {
        output.startError = "cannot run " + argv.front() + ": " + std::strerror(spawned);
        return output;
    }
    // While we hold the write ends ourselves, the pipes never report their end and every command
    // would seem to run out of time.
    out.closeEnd(1);
    err.closeEnd(1);
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
    if (!readUntilClosed(out, err, output, deadline)) {
        output.timedOut = true;
        // The negative number addresses the whole process group, not just the child.
        kill(-child, SIGKILL);
    }
    int status = 0;
    // Done after a kill as well, or the child would remain as a zombie; a signal that interrupts
    // the wait only repeats it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!output.timedOut && WIFEXITED(status)) output.exitStatus = WEXITSTATUS(status);
    return output;
}
