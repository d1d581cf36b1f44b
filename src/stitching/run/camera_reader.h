#pragma once
// One camera's video decoded on FFmpeg's libraries, frame by frame, with what the stitch relies on and
// OpenCV's reader hides: each frame's own size (OpenCV keeps the first one and fills a frame of another size
// into it, as garbage), its timestamp, and the packets that gave no frame (OpenCV passes over a damaged frame
// without a word, so that camera runs ahead of the others from there on). The pictures are OpenCV's to the
// byte: the same conversion to BGR (swscale, bicubic, at the decoder's coded size) and the same turn for a
// video that a phone filmed on its side.
#include <memory>
#include <opencv2/core.hpp>
#include <string>

struct CameraFrame {
    cv::Size size;                // as decoded (and turned), before anything else
    double seconds = 0;           // from the stream's first frame; NaN when the stream gives no time
    int packetsWithoutFrame = 0;  // damaged or undecodable packets since the frame before
};

class CameraReader {
  public:
    // nullptr, with why in `error`, when the file cannot be opened as a video.
    static std::unique_ptr<CameraReader> open(const std::string& path, std::string& error);
    ~CameraReader();
    CameraReader(const CameraReader&) = delete;
    CameraReader& operator=(const CameraReader&) = delete;

    // Before the first read: moves on to the key frame at or before `seconds` after the stream's first
    // frame, so that the frames read from there are those a read from the start gives there (with their
    // times from the stream's first frame and the packets passed over counted). Only where the container's
    // index lists every frame with its time and the stream has no reordered frames; false elsewhere, and
    // when the seek does not land where the index says, with the reader at the stream's start again.
    bool seekBefore(double seconds);

    enum class Result { Frame, End, Failed };
    // The next frame, as 8-bit BGR, into `frame` (its buffer is used again when it has the size); End after
    // the last one (`info.packetsWithoutFrame` then counts the packets after it that gave none); Failed with
    // error() saying why.
    Result read(cv::Mat& frame, CameraFrame& info);
    const std::string& error() const;
    // The stream's frame rate as FFmpeg guesses it from the container and the codec; 0 when it tells none.
    double framesPerSecond() const;
    // Video packets read so far, and frames decoded from them.
    int packets() const;
    int frames() const;

    struct Decoder;  // the FFmpeg side, in the source file

  private:
    explicit CameraReader(std::unique_ptr<Decoder> decoder);
    std::unique_ptr<Decoder> decoder;
};
