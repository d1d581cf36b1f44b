/*
 * Parses a pan file in a forked child and carries the values back over a pipe. readPanFile checks
 * the file, forks, and collects the reply until a deadline; in the child, parseInChild packs the
 * outcome into a Message, which decode takes apart through Reply. Both sides depend on one byte
 * order, so a change to what is put needs the same change to what is got.
 */
#include "panning/pan_file_reader.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <opencv2/core.hpp>

namespace {
// A pan file of a long video is well below a megabyte and read in milliseconds; the reader is given far
// more than that before it counts as hanging.
const int kBaseTimeoutMs = 2000;
const int kTimeoutMsPerMegabyte = 1000;
const long long kLargestPanFile = 256LL << 20;

// What the child sends: a status byte, then for a read file the run id and the entries, or for a
// rejected one the library's message.
enum class ChildStatus : char { Read = 'R', Rejected = 'X' };

// Packs values as raw bytes in this machine's own layout, which serves because the reader is the
// same program on the other side of a fork. Nothing marks a value's type, so Reply must get them
// in the order they were put.
class Message {
  public:
    void putSize(std::uint64_t value) { putRaw(&value, sizeof value); }
    void putText(const std::string& text) {
        putSize(text.size());
        bytes.append(text);
    }
    void putDouble(double value) { putRaw(&value, sizeof value); }
    void putStatus(ChildStatus status) { bytes.push_back(static_cast<char>(status)); }
    const std::string& data() const { return bytes; }

  private:
    void putRaw(const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); }
    std::string bytes;
};

class Reply {
  public:
    explicit Reply(std::string bytes) : bytes(std::move(bytes)) {}
    bool getStatus(ChildStatus& status) {
        if (at >= bytes.size()) return false;
        status = static_cast<ChildStatus>(bytes[at++]);
        return true;
    }
    bool getSize(std::uint64_t& value) { return getRaw(&value, sizeof value); }
    bool getDouble(double& value) { return getRaw(&value, sizeof value); }
    bool getText(std::string& text) {
        std::uint64_t size = 0;
        // Compared with what is left rather than by adding to at, which a garbage size could
        // overflow. With 20 bytes and at = 9, 11 are left, so a size of 12 is refused.
        if (!getSize(size) || size > bytes.size() - at) return false;
        text = bytes.substr(at, size);
        at += size;
        return true;
    }

  private:
    bool getRaw(void* data, std::size_t size) {
        if (bytes.size() - at < size) return false;
        std::memcpy(data, bytes.data() + at, size);
        at += size;
        return true;
    }
    std::string bytes;
    std::size_t at = 0;
};

double convert(const cv::FileNode& node, const PanKey& key) {
    // Tested before the conversion, which would turn a missing node into an ordinary 0.
    if (key.optional && node.isNone()) return kAbsentValue;
    if (key.type == PanKey::Type::Int) return static_cast<int>(node);
    return static_cast<float>(node);
}

// Runs in the child: everything the library may do to this process stays in it.
Message parseInChild(const std::string& fileName, const std::vector<PanKey>& keys) {
    Message message;
    try {
        cv::FileStorage storage(fileName, cv::FileStorage::READ);
        if (!storage.isOpened()) {
            message.putStatus(ChildStatus::Rejected);
            message.putText("the YAML reader cannot open it");
            return message;
        }
        const cv::FileNode runId = storage["runId"];
        const cv::FileNode points = storage["panPoints"];
        std::vector<std::vector<double>> entries;
        for (const cv::FileNode& entry : points) {
            std::vector<double> row;
            for (const PanKey& key : keys) row.push_back(convert(entry[key.name], key));
            entries.push_back(row);
        }
        message.putStatus(ChildStatus::Read);
        // A runId that is not a string, such as a bare 42, is sent as empty, the same as none.
        message.putText(runId.isString() ? static_cast<std::string>(runId) : std::string());
        message.putSize(entries.size());
        for (const auto& row : entries) {
            for (double value : row) message.putDouble(value);
        }
    } catch (const cv::Exception& e) {
        // Started afresh, since the status has to be the reply's first byte.
        message = Message();
        message.putStatus(ChildStatus::Rejected);
        message.putText("it cannot be read as YAML (" + e.err + ")");
    } catch (const std::exception& e) {
        message = Message();
        message.putStatus(ChildStatus::Rejected);
        message.putText(std::string("it cannot be read as YAML (") + e.what() + ")");
    } catch (...) {
        message = Message();
        message.putStatus(ChildStatus::Rejected);
        message.putText("it cannot be read as YAML");
    }
    return message;
}

void writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = write(fd, data.data() + done, data.size() - done);
        if (written < 0 && errno == EINTR) continue;
        // The parent then gets a cut-off reply, which decode turns down.
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// Reads the child's whole reply, or gives up at the deadline. False when the deadline passed.
bool readUntil(int fd, std::chrono::steady_clock::time_point deadline, std::string& reply) {
    char buffer[65536];
    while (true) {
        // Worked out anew each round, so that a child sending a little at a time cannot stretch
        // the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait = {fd, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // 0 is poll's timeout. A poll error ends the reply instead, and decode judges what has
        // arrived.
        if (ready <= 0) return ready == 0 ? false : true;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string describeEnd(int status) {
    if (WIFSIGNALED(status))
        return "the YAML reader crashed on it (signal " + std::to_string(WTERMSIG(status)) + ")";
    return "the YAML reader ended without an answer";
}

// True means the reply was whole, not that the file could be read: a rejected file also gives
// true, with problem set and readable left false.
bool decode(Reply reply, std::size_t keyCount, PanFileContents& contents) {
    ChildStatus status;
    if (!reply.getStatus(status)) return false;
    if (status == ChildStatus::Rejected) return reply.getText(contents.problem);
    std::uint64_t count = 0;
    if (status != ChildStatus::Read || !reply.getText(contents.runId) || !reply.getSize(count)) return false;
    // Rows are added one by one with no space set aside for count, so a count that is too high
    // ends at the first missing value, not in a huge allocation.
    for (std::uint64_t i = 0; i < count; ++i) {
        std::vector<double> row(keyCount);
        for (double& value : row) {
            if (!reply.getDouble(value)) return false;
        }
        contents.entries.push_back(std::move(row));
    }
    contents.readable = true;
    return true;
}
}  // namespace

// A quiet NaN: an int field never converts to it, and a float one only from a ".nan" that no pan file has.
const double kAbsentValue = std::numeric_limits<double>::quiet_NaN();

// NaN is unequal even to itself, so comparing with kAbsentValue would never match.
bool isAbsent(double value) { return std::isnan(value); }

PanFileContents readPanFile(const std::string& fileName, const std::vector<PanKey>& keys) {
    PanFileContents contents;
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0) {
        contents.problem = std::string("it cannot be found (") + std::strerror(errno) + ")";
        return contents;
    }
    contents.exists = true;
    if (!S_ISREG(info.st_mode)) {
        contents.problem = "it is not a regular file";
        return contents;
    }
    if (info.st_size > kLargestPanFile) {
        contents.problem = "it is " + std::to_string(info.st_size) + " bytes, too large for a pan file";
        return contents;
    }
    int channel[2];
    if (pipe(channel) != 0) {
        contents.problem = std::string("no pipe to its reader (") + std::strerror(errno) + ")";
        return contents;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        contents.problem = std::string("no process for its reader (") + std::strerror(errno) + ")";
        return contents;
    }
    if (child == 0) {
        close(channel[0]);
        writeAll(channel[1], parseInChild(fileName, keys).data());
        // _exit skips the exit handlers and the flushing of stream buffers copied from the parent,
        // whose pending output would otherwise appear twice.
        _exit(0);
    }
    // While the parent holds a write end, read() never reports the end of the reply, and even a
    // finished child would be waited for until the deadline.
    close(channel[1]);
    // Only whole megabytes count: 2.5 MB gives 2000 + 2 * 1000 = 4000 ms.
    const int timeoutMs = kBaseTimeoutMs + static_cast<int>(info.st_size >> 20) * kTimeoutMsPerMegabyte;
    std::string reply;
    const bool finished =
        readUntil(channel[0], std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), reply);
    close(channel[0]);
    // Must come before waitpid, which would wait forever for a hanging child.
    if (!finished) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!finished) {
        contents.problem = "the YAML reader did not finish within " + std::to_string(timeoutMs / 1000) + " s";
    } else if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
               !decode(Reply(reply), keys.size(), contents)) {
        // decode may have stored rows before it ran out of bytes. A nonzero exit or a signal
        // discards the reply without decoding it.
        contents.entries.clear();
        contents.readable = false;
        if (contents.problem.empty()) contents.problem = describeEnd(status);
    }
    return contents;
}
