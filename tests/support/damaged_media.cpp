#include "damaged_media.h"

#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Bytes of a frame's chunk header and of the picture header that follows it: overwriting them leaves the
// decoder nothing to start from.
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kPictureHeaderBytes = 600;

}  // namespace

void writeCutCopy(const std::string& from, const std::string& to, double keptShare) {
    const std::string bytes = readBytes(from);
    writeBytes(to, bytes.substr(0, static_cast<std::size_t>(bytes.size() * keptShare)));
}

void writeCopyWithDamagedFrame(const std::string& from, const std::string& to, int frame) {
    std::string bytes = readBytes(from);
    // Frame chunks ("00dc") follow the "movi" list in input order; the index after them names them too.
    std::size_t position = bytes.find("movi");
    for (int k = 0; k <= frame && position != std::string::npos; ++k)
        position = bytes.find("00dc", position + 1);
    if (position == std::string::npos || position + kChunkHeader + kPictureHeaderBytes > bytes.size())
        throw std::runtime_error(from + " has no frame " + std::to_string(frame));
    std::fill_n(bytes.begin() + position + kChunkHeader, kPictureHeaderBytes, '\x55');
    writeBytes(to, bytes);
}

void writeRandomBytes(const std::string& path, int size) {
    std::mt19937 generator(7);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    writeBytes(path, bytes);
}

void writePng(const std::string& path, const cv::Mat& picture) {
    std::vector<unsigned char> encoded;
    cv::imencode(".png", picture, encoded);
    writeBytes(path, std::string(encoded.begin(), encoded.end()));
}

}  // namespace testsupport
