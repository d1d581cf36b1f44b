/*
 * Builds ffmpeg command lines that generate test clips with a beep at a known time, and reads
 * written files back for checking. Both clip makers describe the sound with beepSource() and go
 * through ran(), which reports only success or failure. On the way back, decodedSound() has ffmpeg
 * write raw floats to a scratch file, and beepStart() looks for the first loud one. The MP4 box
 * order is read straight from the file's bytes, without ffmpeg.
 */
#include "sound_clips.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "media_tools.h"
#include "temp_directory.h"

namespace testsupport {

namespace {

constexpr int kBeepHz = 1000;
constexpr double kBeepSeconds = 0.1;
constexpr int kSoundRate = 48000;
// A beep sample reaches 0.8; decoded silence stays near 0, AAC's ringing far below this.
constexpr float kBeepThreshold = 0.3f;

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// lavfi's description of the beep's sound track.
std::string beepSource(const Beep& beep) {
    // For beepAt 1 the condition is between(t,1.000000,1.100000), and the sound is zero outside
    // it. The single quotes keep lavfi from taking the commas as separators between filters.
    return "aevalsrc='if(between(t," + number(beep.beepAt) + "," + number(beep.beepAt + kBeepSeconds) +
           "),0.8*sin(2*PI*" + std::to_string(kBeepHz) + "*t),0)':s=" + std::to_string(kSoundRate) +
           ":d=" + number(beep.soundSeconds);
}

bool ran(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runTool("ffmpeg", all).exitCode == 0;
}

}  // namespace

bool writeCameraClip(const std::string& path, double seconds, int fps, const Beep* beep) {
    std::vector<std::string> arguments = {
        "-f", "lavfi", "-i",
        "testsrc2=size=160x120:rate=" + std::to_string(fps) + ":duration=" + number(seconds)};
    if (beep != nullptr) {
        // -itsoffset applies to the input that follows it, so it must stand before the sound's -i
        // to delay the sound and not the pictures.
        arguments.insert(arguments.end(),
                         {"-itsoffset", number(beep->soundDelay), "-f", "lavfi", "-i", beepSource(*beep)});
    }
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (beep != nullptr) arguments.insert(arguments.end(), {"-c:a", "aac"});
    arguments.push_back(path);
    return ran(arguments);
}

bool addBeepSound(const std::string& video, const std::string& output, const Beep& beep) {
    // The explicit maps take pictures from the first input and sound from the second, so a sound
    // track already in video is left out.
    return ran({"-i", video, "-itsoffset", number(beep.soundDelay), "-f", "lavfi", "-i", beepSource(beep),
                "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", output});
}

std::vector<float> decodedSound(const std::string& path, int sampleRate) {
    TempDirectory scratch;
    const std::string raw = scratch.file("sound.raw");
    // With -vn, a file without sound leaves ffmpeg nothing to write; it fails, and the result is
    // empty.
    if (!ran({"-i", path, "-vn", "-ac", "1", "-ar", std::to_string(sampleRate), "-f", "f32le", raw}))
        return {};
    const std::string bytes = readTextFile(raw);
    // The division drops an incomplete last sample. The bytes are copied as they are, which relies
    // on a little-endian machine to match f32le.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

double beepStart(const std::vector<float>& samples, int sampleRate) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The sine starts at zero, so the threshold is crossed slightly late: at 48 kHz the source
        // first exceeds it three samples in, at 0.8 * sin(2 * pi * 3 / 48) = 0.306.
        if (std::fabs(samples[i]) > kBeepThreshold) return static_cast<double>(i) / sampleRate;
    }
    return -1;
}

std::vector<std::string> topLevelBoxes(const std::string& path) {
    std::vector<std::string> boxes;
    std::ifstream in(path, std::ios::binary);
    while (true) {
        unsigned char header[16];
        if (!in.read(reinterpret_cast<char*>(header), 8)) break;
        // Big-endian length, header included: bytes 00 00 00 20 mean 32, of which 24 remain to be
        // skipped. A length of 1 means that the real one follows the type in 64 bits.
        uint64_t size = (uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        int headerBytes = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(header + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | header[i];
            headerBytes = 16;
        }
        boxes.emplace_back(reinterpret_cast<char*>(header + 4), 4);
        if (size == 0) break;  // the box runs to the end of the file
        // A length shorter than its own header would make the subtraction below wrap around.
        if (size < static_cast<uint64_t>(headerBytes)) break;
        in.seekg(static_cast<std::streamoff>(size - headerBytes), std::ios::cur);
    }
    return boxes;
}

}  // namespace testsupport
