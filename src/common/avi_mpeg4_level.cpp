#include "common/avi_mpeg4_level.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint8_t kSequenceStart[] = {0x00, 0x00, 0x01, 0xB0};
constexpr int kChunkHeaderBytes = 8;
constexpr int kListTypeBytes = 4;

bool isVideoChunk(const char* id) {
    // "00dc", "01db": a stream number and a compressed or uncompressed video frame.
    return id[0] >= '0' && id[0] <= '9' && id[1] >= '0' && id[1] <= '9' && id[2] == 'd' &&
           (id[3] == 'c' || id[3] == 'b');
}

uint32_t littleEndian32(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Walks the chunks of an AVI and sets the level in the video chunks that begin with a sequence header.
class LevelSetter {
  public:
    LevelSetter(int file, int level) : file(file), level(level) {}

    // The chunks in [begin, end) of the file; lists are entered, the file's RIFF forms too.
    bool walk(int64_t begin, int64_t end) {
        for (int64_t at = begin; at + kChunkHeaderBytes <= end;) {
            uint8_t header[kChunkHeaderBytes];
            if (!readAt(at, header, kChunkHeaderBytes)) return false;
            const char* id = reinterpret_cast<const char*>(header);
            const int64_t size = littleEndian32(header + 4);
            const int64_t data = at + kChunkHeaderBytes;
            if (data + size > end) return fail("a chunk runs past the end of its list");
            const bool list = std::memcmp(id, "RIFF", 4) == 0 || std::memcmp(id, "LIST", 4) == 0;
            if (list && size >= kListTypeBytes) {
                if (!walk(data + kListTypeBytes, data + size)) return false;
            } else if (isVideoChunk(id) && size > static_cast<int64_t>(sizeof kSequenceStart)) {
                if (!setLevel(data)) return false;
            }
            at = data + size + (size & 1);  // chunks are padded to an even length
        }
        return true;
    }

    int headersSet = 0;
    std::string failure;

  private:
    bool setLevel(int64_t chunkData) {
        uint8_t start[sizeof kSequenceStart + 1];
        if (!readAt(chunkData, start, sizeof start)) return false;
        if (std::memcmp(start, kSequenceStart, sizeof kSequenceStart) != 0) return true;
        const uint8_t indication = static_cast<uint8_t>((start[4] & 0xF0) | level);
        if (indication != start[4] && !writeAt(chunkData + sizeof kSequenceStart, indication)) return false;
        ++headersSet;
        return true;
    }

    bool readAt(int64_t at, uint8_t* bytes, size_t count) {
        ssize_t done = ::pread(file, bytes, count, at);
        if (done < 0) return fail(std::strerror(errno));
        if (static_cast<size_t>(done) != count) return fail("it ends inside a chunk");
        return true;
    }

    bool writeAt(int64_t at, uint8_t byte) {
        ssize_t done = ::pwrite(file, &byte, 1, at);
        if (done != 1) return fail(done < 0 ? std::strerror(errno) : "nothing was written");
        return true;
    }

    bool fail(const std::string& reason) {
        failure = reason;
        return false;
    }

    int file;
    int level;
};

}  // namespace

int signalMpeg4LevelInAvi(const std::string& path, int level, std::string& error) {
    const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (file < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    uint8_t form[12];
    const bool isAvi = ::pread(file, form, sizeof form, 0) == sizeof form &&
                       std::memcmp(form, "RIFF", 4) == 0 && std::memcmp(form + 8, "AVI ", 4) == 0;
    LevelSetter setter(file, level & 0x0F);
    const off_t end = ::lseek(file, 0, SEEK_END);
    const bool walked = isAvi && end >= 0 && setter.walk(0, end);
    const bool closed = ::close(file) == 0;
    if (!isAvi) return 0;
    if (!walked || !closed) {
        error = "cannot set the level in " + path + ": " + (walked ? std::strerror(errno) : setter.failure);
        return -1;
    }
    return setter.headersSet;
}
