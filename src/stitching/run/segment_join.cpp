#include "stitching/run/segment_join.h"

#include <iostream>
#include <memory>
#include <opencv2/videoio.hpp>

#include "common/PendingFile.h"
#include "stitching/run/panorama_writer.h"

namespace {

int refuse(const std::string& line) {
    std::cerr << line << std::endl;
    return 1;
}

}  // namespace

int joinSegments(const std::string& output, const std::vector<std::string>& segments) {
    PendingFile pending(output);
    std::unique_ptr<PanoramaWriter> writer;
    cv::Size size;
    for (const std::string& segment : segments) {
        cv::VideoCapture reader(segment, cv::CAP_FFMPEG);
        if (!reader.isOpened()) return refuse(segment + ": cannot be read as a video.");
        cv::Mat frame;
        int frames = 0;
        while (reader.read(frame)) {
            if (!writer) {
                size = frame.size();
                std::string error;
                PanoramaWriterSettings settings;
                settings.shownAs = output;
                writer = PanoramaWriter::open(pending.path(), size,
                                              exactFrameRate(reader.get(cv::CAP_PROP_FPS)), error, settings);
                if (!writer) return refuse("Could not write " + output + ": " + error + ".");
            }
            if (frame.size() != size)
                return refuse(segment + ": its frames are " + std::to_string(frame.cols) + "x" +
                              std::to_string(frame.rows) + ", those of the first segment " +
                              std::to_string(size.width) + "x" + std::to_string(size.height) + ".");
            if (!writer->write(frame))
                return refuse("Could not write " + output + ": " + writer->error() + ".");
            ++frames;
        }
        if (frames == 0) return refuse(segment + ": holds no frame.");
    }
    if (!writer) return refuse("No segment to join.");
    std::string error;
    if (!writer->close()) return refuse("Could not write " + output + ": " + writer->error() + ".");
    if (!pending.commit(error)) return refuse("Could not write " + output + ": " + error + ".");
    std::cout << "Joined " << segments.size() << " segments: " << writer->framesWritten() << " frame sets in "
              << output << "." << std::endl;
    return 0;
}
