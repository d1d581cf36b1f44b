/*
 * Builds a job's preview, path and contact pictures from the files in its directory, collecting
 * the paths written and the problems met instead of stopping at the first fault. The panorama's
 * first frame is needed for everything, so without it nothing is drawn. The panned video is needed
 * for the path and contact pictures only. A missing layout or tracker file costs a problem line,
 * and its picture is still attempted.
 */
#include "JobPictures.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "ContactSheet.h"
#include "PathPicture.h"
#include "PreviewPicture.h"
#include "WindowTrack.h"
#include "run/LayoutFile.h"
#include "run/OutputFiles.h"

namespace fs = std::filesystem;

namespace {

class PictureWriter {
  public:
    explicit PictureWriter(const fs::path& directory) : directory_(directory) {}

    // Records each picture exactly once, as written or as a problem. An empty picture, a false
    // return from imwrite and an OpenCV exception all count as the same failure, so one bad
    // picture does not keep the next from being tried.
    void write(const char* name, const cv::Mat& picture) {
        const fs::path path = directory_ / name;
        bool written = false;
        try {
            written = !picture.empty() && cv::imwrite(path.string(), picture);
        } catch (const cv::Exception&) {
            written = false;
        }
        if (written) {
            made_.written.push_back(path.string());
        } else {
            problem("cannot write " + path.string());
        }
    }
    void problem(const std::string& line) { made_.problems.push_back(line); }
    PicturesMade result() const { return made_; }

  private:
    fs::path directory_;
    PicturesMade made_;
};

// Gives an empty Mat both when the video does not open and when it holds no frame, so the caller
// needs a single test.
cv::Mat firstFrame(const fs::path& video) {
    cv::VideoCapture capture(video.string());
    cv::Mat frame;
    if (capture.isOpened()) capture.read(frame);
    return frame;
}

}  // namespace

PicturesMade makeJobPictures(const fs::path& directory) {
    PictureWriter pictures(directory);
    const fs::path panoramaVideo = directory / outputs::kStitchedVideo;
    const fs::path pannedVideo = directory / outputs::kPannedVideo;

    const cv::Mat panorama = firstFrame(panoramaVideo);
    if (panorama.empty()) {
        pictures.problem("no panorama to show: " + panoramaVideo.string() + " cannot be read");
        return pictures.result();
    }
    const std::vector<outputs::CalibrationLayout> layouts =
        outputs::readLayoutFile((directory / outputs::kLayoutFile).string());
    if (layouts.empty()) {
        pictures.problem("no camera outlines in " + std::string(outputs::kPreviewPicture) + ": " +
                         (directory / outputs::kLayoutFile).string() + " is missing or unreadable");
    }
    // Only the first layout is drawn; an empty one stands in when none was read. Writing this
    // before the panned video is examined means the preview survives that video's absence.
    pictures.write(
        outputs::kPreviewPicture,
        previewPicture(panorama, layouts.empty() ? outputs::CalibrationLayout{} : layouts.front()));

    const std::vector<WindowPlace> windows = locateWindows(panoramaVideo.string(), pannedVideo.string());
    if (windows.empty()) {
        pictures.problem("no panned video to show: " + pannedVideo.string() + " cannot be read");
        return pictures.result();
    }
    const std::vector<outputs::TrackerLine> tracker =
        outputs::readTrackerLines((directory / outputs::kTrackerFile).string());
    if (tracker.empty()) {
        pictures.problem("no tracked positions in " + std::string(outputs::kPathPicture) + ": " +
                         (directory / outputs::kTrackerFile).string() + " is missing or empty");
    }
    // The number of located windows serves as the video's length for both remaining pictures; 30
    // of them give the contact sheet a step of (30 + 23) / 24 = 2.
    const int frames = static_cast<int>(windows.size());
    pictures.write(outputs::kPathPicture, pathPicture(pathGeometry(frames, panorama.cols), tracker, windows));
    pictures.write(outputs::kContactPicture, contactSheet(pannedVideo.string(), frames).picture);
    return pictures.result();
}
