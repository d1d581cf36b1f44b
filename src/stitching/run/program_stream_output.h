#pragma once
// The panorama's file as a container: one video stream in an MPEG-1 program stream, written straight to a
// file descriptor, with every frame's timestamp kept (program_stream_timestamps.h), a decoder buffer that
// fits a large panorama's key frame, and every failure reported (a full disk, the file removed while it is
// written). PanoramaWriter hands it the packets its encoder makes; the join of segments hands it the packets
// of the segments' files as they are, so that both write the same kind of file.
#include <cstdint>
#include <memory>
#include <string>

#include "stitching/run/panorama_writer.h"

struct AVCodecParameters;
struct AVPacket;

class ProgramStreamOutput {
  public:
    // Creates (or replaces) the file at path for the video `stream` (its codec, size and format) at `rate`;
    // averageBitRate is stated in the stream's buffer properties. nullptr, with why in error, on failure.
    // shownAs names the file in messages (it may be written under a temporary name).
    static std::unique_ptr<ProgramStreamOutput> open(const std::string& path, const std::string& shownAs,
                                                     const AVCodecParameters& stream, FrameRate rate,
                                                     int64_t averageBitRate, std::string& error);
    ~ProgramStreamOutput();
    ProgramStreamOutput(const ProgramStreamOutput&) = delete;
    ProgramStreamOutput& operator=(const ProgramStreamOutput&) = delete;

    // Writes one frame's packet, its timestamps counted in frames (the frame rate's inverse as time base).
    // The packet's data is taken over (it is left empty). False once anything failed; error() says what.
    bool write(AVPacket& packet);
    // Writes the end of the file and closes it. Once only.
    bool finish();
    // Whether the file is still reachable under a name; false (and failed) once its last link is gone.
    bool stillLinked();
    // Records a failure found by the caller (the first one is kept); returns false.
    bool fail(const std::string& reason);

    const std::string& error() const;

    struct Muxer;  // the FFmpeg side, in the source file

  private:
    explicit ProgramStreamOutput(std::unique_ptr<Muxer> muxer);
    std::unique_ptr<Muxer> muxer;
};
