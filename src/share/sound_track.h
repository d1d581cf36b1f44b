#pragma once
// The sound of one camera, cut to the frames a video made from it holds: its first sample is the one heard
// with the camera's frame skipFrames (the first frame of the panorama when the camera's first skipFrames
// frames were skipped), and it runs on from there for as long as asked. Where the file has no sound (before
// its track starts, after it ends, in a gap of its timestamps) the track gives silence, so the sound keeps
// its place against the pictures. Decoded with FFmpeg's libraries, resampled to planar float for the AAC
// encoder: mono stays mono, everything else becomes stereo.
#include <memory>
#include <string>

extern "C" {
struct AVFrame;
}

namespace share {

// Whether path holds a sound track FFmpeg can decode; when not, why in reason ("no sound track").
bool hasSound(const std::string& path, std::string& reason);

class SoundTrack {
  public:
    // Opens the first sound track of path. skipFrames counts the camera's frames at the nominal rate of
    // its video stream, from that stream's first frame; a file without video takes 0 only.
    // On failure returns nullptr and says why in error.
    static std::unique_ptr<SoundTrack> open(const std::string& path, int skipFrames, std::string& error);
    ~SoundTrack();
    SoundTrack(const SoundTrack&) = delete;
    SoundTrack& operator=(const SoundTrack&) = delete;

    int sampleRate() const;
    int channels() const;  // 1 or 2
    // Seconds into the file's own clock at which the cut starts.
    double startSeconds() const;

    // Fills frame (planar float, sampleRate(), channels(), its buffers allocated by the caller for at least
    // count samples) with the next count samples. False when the file cannot be read; error() says why.
    bool read(AVFrame* frame, int count);
    const std::string& error() const;

    struct Decoding;  // the FFmpeg side, in the source file

  private:
    explicit SoundTrack(std::unique_ptr<Decoding> decoding);
    std::unique_ptr<Decoding> decoding;
};

}  // namespace share
