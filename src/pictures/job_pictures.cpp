/*
 * Gathers a job's output files and turns them into its pictures, collecting what was written and
 * what went wrong in one PictureWriter. makeJobPictures works from the panorama to the panned
 * video, since the path picture needs the panorama's size as well as the panned video's facts. The
 * window's path is not read from a file but replayed from the pan file through the panning stage's
 * own steps. A missing panorama or panned video ends the work with what has been made so far;
 * other missing inputs leave a gap in a picture and a line among the problems.
 */
#include "job_pictures.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "contact_sheet.h"
#include "panning/pan_tables.h"
#include "panning/window_steps.h"
#include "path_picture.h"
#include "preview_picture.h"
#include "run/layout_file.h"
#include "run/output_files.h"
#include "run/video_facts.h"

namespace pictures {

namespace fs = std::filesystem;

namespace {

// Writes pictures into one directory and keeps the tally that makeJobPictures returns. Helpers get
// it by reference, so their problems land in the same list, in the order they came up.
class PictureWriter {
  public:
    explicit PictureWriter(const fs::path& directory) : directory_(directory) {}

    void write(const char* name, const cv::Mat& picture) {
        const fs::path path = directory_ / name;
        bool written = false;
        try {
            // An empty picture, a false return from imwrite and an OpenCV exception all end as the
            // same kind of problem line, so one failed picture does not keep the next from being
            // tried.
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

cv::Mat firstFrame(const fs::path& video) {
    cv::VideoCapture capture(video.string());
    cv::Mat frame;
    // When the video does not open or gives no frame, the frame stays empty, which is what the
    // caller tests.
    if (capture.isOpened()) capture.read(frame);
    return frame;
}

// Where the panning stage's window lay on each panned frame, replayed from the pan file as the stage moved
// it, at the panned video's size and rate; empty, with the reason among the problems, when the pan file
// cannot be read or no window fits.
std::vector<cv::Rect> replayWindows(const fs::path& directory, cv::Size panorama, const VideoFacts& panned,
                                    bool upscale, PictureWriter& pictures) {
    const fs::path panFile = directory / outputs::kPanPoints;
    // The replay moves the window of a run of its own, not that of processPanRun. Its output size,
    // upscaling, rate, input size and tables must all be set before replayWindow is called.
    PanRun run;
    std::string problem;
    if (!readPanTablesQuietly(panFile.string(), run.tables, problem)) {
        pictures.problem("no window in " + std::string(outputs::kPathPicture) + ": " + panFile.string() +
                         ": " + problem);
        return {};
    }
    run.clippedWidth = panned.width;
    run.clippedHeight = panned.height;
    run.upscale = upscale;
    // Pan durations are held in seconds, so the rate decides over how many frames the window
    // spreads a pan.
    run.fps = panned.fps;
    run.dWidth = panorama.width;
    run.dHeight = panorama.height;
    std::vector<cv::Rect> windows = replayWindow(run, static_cast<int>(panned.frames));
    // makeJobPictures has already turned away a panned video without frames, so an empty result
    // here means that no window fits.
    if (windows.empty()) {
        pictures.problem("no window in " + std::string(outputs::kPathPicture) + ": no " +
                         std::to_string(panned.width) + "x" + std::to_string(panned.height) +
                         " window fits the panorama");
    }
    return windows;
}

}  // namespace

PicturesMade makeJobPictures(const fs::path& directory, bool upscale) {
    PictureWriter pictures(directory);
    const fs::path panoramaVideo = directory / outputs::kStitchedVideo;
    const fs::path pannedVideo = directory / outputs::kPannedVideo;

    const cv::Mat panorama = firstFrame(panoramaVideo);
    // The preview is drawn on this frame and the path picture is scaled by its size, so without it
    // no picture is attempted.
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
    // The first layout in the file is the one drawn. Without a layout the preview is still made,
    // from a default-constructed one.
    pictures.write(
        outputs::kPreviewPicture,
        previewPicture(panorama, layouts.empty() ? outputs::CalibrationLayout{} : layouts.front()));

    const VideoFacts panned = readVideoFacts(pannedVideo.string());
    // The preview is already written at this point and stays in the result.
    if (!panned.error.empty() || panned.frames <= 0) {
        pictures.problem("no panned video to show: " + pannedVideo.string() + " cannot be read");
        return pictures.result();
    }
    const int frames = static_cast<int>(panned.frames);
    const std::vector<cv::Rect> windows =
        replayWindows(directory, panorama.size(), panned, upscale, pictures);
    const std::vector<outputs::TrackerLine> tracker =
        outputs::readTrackerLines((directory / outputs::kTrackerFile).string());
    if (tracker.empty()) {
        pictures.problem("no tracked positions in " + std::string(outputs::kPathPicture) + ": " +
                         (directory / outputs::kTrackerFile).string() + " is missing or empty");
    }
    // Missing windows or tracker lines leave their marks out; the path picture is drawn all the
    // same.
    pictures.write(outputs::kPathPicture,
                   pathPicture(pathGeometry(frames, panorama.size()), tracker, windows));
    pictures.write(outputs::kContactPicture, contactSheet(pannedVideo.string(), frames).picture);
    return pictures.result();
}

}  // namespace pictures
