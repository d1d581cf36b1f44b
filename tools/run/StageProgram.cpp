/*
 * Runs one child program to its end with posix_spawn and reports how it ended. The argument and
 * environment strings are copied first, pointer arrays are built over the copies, and the file
 * actions set up the child's input, directory and log before the program starts. The call blocks
 * until the child is done.
 */
#include "StageProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// Our entries whose whole name matches an override are left out, because with both present the
// child could find the old value first. "PATH=/x" replaces PATH but not PATH_EXTRA.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& o : overrides) replaced = replaced || o.substr(0, o.find('=')) == name;
        if (!replaced) result.push_back(text);
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

// The pointers lead into the caller's strings, which must stay alive and unchanged while they are
// used. The closing null marks the end of the array for posix_spawn.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The posix_spawn file actions, released on every path.
struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

StageResult runStageProgram(const StageCommand& command) {
    StageResult result;
    std::vector<std::string> arguments = command.argv;
    std::vector<std::string> environment = environmentWith(command.environment);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);

    FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    // The log is opened after the change of directory, so a relative log name is the child's.
    posix_spawn_file_actions_addchdir_np(&files.actions, command.workingDirectory.c_str());
    posix_spawn_file_actions_addopen(&files.actions, 1, command.outputLog.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);

    pid_t child = 0;
    // argv must hold at least the program's path, as no search through PATH takes place. The error
    // comes back as the return value, not in errno.
    const int spawned = posix_spawn(&child, argv[0], &files.actions, nullptr, argv.data(), envp.data());
    if (spawned != 0) {
        result.startError = std::strerror(spawned);
        return result;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A signal handled by our process can interrupt the wait; the child is still running then,
        // so wait again.
        if (errno != EINTR) {
            result.startError = std::strerror(errno);
            return result;
        }
    }
    // At most one of these applies: exit code 3 gives exitStatus 3 and signal 0, while a kill by
    // signal 9 leaves exitStatus at -1.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}
