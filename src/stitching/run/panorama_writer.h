#pragma once
// The panorama's video file on FFmpeg's libraries: MPEG-4 Visual video (the fourcc MP4S) in an MPEG-1
// program stream, the format the run has always written, with what OpenCV's writer could not give it:
//   - timestamps for every frame at the exact frame rate (30000/1001, not 2997/100), so readers find
//     29.97 fps and the input's duration (see program_stream_timestamps.h for how frames lost them);
//   - a decoder buffer size that fits the frames: the muxer assumed 230 KB, a large panorama's key frame
//     needs more, and it complained for every packet ("buffer underflow", "packet too large");
//   - colour conversion on the caller's threads (EncoderPicture) and the encoder's slice threads;
//   - every write and the close report failure, such as a full disk;
//   - the Simple profile's level that holds the picture size and rate (video_levels.h), where OpenCV's
//     writer stated level 1 for any size.
// Quality and structure stay OpenCV's: a bit rate of 1.5 x width x height x frame rate, quantiser at least 3,
// a key frame every 12 frames, no B-frames. The file itself is program_stream_output.h's.
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "stitching/run/encoder_picture.h"

// Frames from one key frame to the next: every frame whose number is a multiple of it is a key frame.
constexpr int kPanoramaGroupOfPictures = 12;

// The bit rate the encoder aims at, as OpenCV's writer asked for: 1.5 x width x height x frames per second.
int64_t panoramaBitRate(cv::Size size, double fps);

// A frame rate as an exact fraction.
struct FrameRate {
    int numerator;
    int denominator;
};
// The simplest fraction within 1e-9 of fps (relatively), so 30000/1001 comes back from the 29.97002997 that a
// reader reports; a denominator above 65535, which MPEG-4 cannot state, is approximated.
FrameRate exactFrameRate(double fps);
// The rate as the MPEG-4 encoder can state it: its time base, the rate's inverse, has a denominator of at
// most 65535, so a rate with a larger numerator (120000/1001) becomes the closest fraction that fits.
FrameRate encodableFrameRate(FrameRate rate);

struct PanoramaWriterSettings {
    // Slices encoded in parallel. A fixed number rather than the machine's cores, so the same input gives
    // the same bytes everywhere; at most one slice per 16 rows.
    int sliceThreads = 8;
    // The name messages give the file (it may be written under a temporary one); the path when empty.
    std::string shownAs;
    // Frames encoded first and not stored: a segment's warm-up, so that the encoder's rate control comes to
    // the first stored frame as it would in a run of the whole recording. The first stored frame is a key
    // frame with timestamp 0.
    int unstoredFrames = 0;
};

class PanoramaWriter {
  public:
    // Creates (or replaces) the file at path for frames of frameSize; odd sides are rounded down to even, and
    // the rate is made encodable.
    // On failure returns nullptr and says why in error.
    static std::unique_ptr<PanoramaWriter> open(const std::string& path, cv::Size frameSize, FrameRate rate,
                                                std::string& error,
                                                const PanoramaWriterSettings& settings = {});
    ~PanoramaWriter();  // closes the file if close() was not called, ignoring errors
    PanoramaWriter(const PanoramaWriter&) = delete;
    PanoramaWriter& operator=(const PanoramaWriter&) = delete;

    cv::Size frameSize() const;  // as encoded: even

    // Encodes the next frame, which must have the writer's frame size. False once anything failed;
    // error() then says what. A file removed while it is written (its last link gone) is a failure too,
    // noticed within a group of pictures.
    bool write(const EncoderPicture& picture);
    bool write(const cv::Mat& bgr) { return write(EncoderPicture::fromBgr(bgr)); }
    // Writes what the encoder still holds and the end of the file, and closes it. Once only.
    bool close();

    const std::string& error() const;
    int framesWritten() const;  // stored in the file, so far

    struct Output;  // the FFmpeg side, in the source file

  private:
    explicit PanoramaWriter(std::unique_ptr<Output> output);
    std::unique_ptr<Output> output;
};
