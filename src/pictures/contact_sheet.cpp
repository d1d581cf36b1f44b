/*
 * Samples the panned video at an even step and lays the scaled-down samples out row by row as
 * labelled tiles. contactSheet takes the step from contactStep, reads the video once from start to
 * end into a list of numbered tiles, then sizes the sheet from how many it got. The given frame
 * count sets the step and the progress line; the reading itself ends where the video does.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

#include "console/progress_line.h"

namespace pictures {

namespace {
const int kGap = 4;
const cv::Scalar kBackground(30, 30, 30);
}  // namespace

int contactStep(long frames) {
    // Rounded up, so a video of the given length yields at most 24 tiles: 25 frames give (25 + 23)
    // / 24 = 2, hence 13 tiles. A count of 0 gives 1, which keeps the modulo in contactSheet
    // valid.
    return static_cast<int>(std::max<long>(1, (frames + kContactFramesShown - 1) / kContactFramesShown));
}

ContactSheet contactSheet(const std::string& pannedVideo, long frames) {
    ContactSheet sheet;
    sheet.step = contactStep(frames);
    cv::VideoCapture video(pannedVideo);
    if (!video.isOpened()) return sheet;
    std::vector<std::pair<int, cv::Mat>> chosen;
    // Every frame is decoded, to count them, but only the chosen ones are converted.
    console::ProgressLine progress("Contact sheet", frames);
    cv::Mat frame;
    for (int index = 0;; ++index) {
        progress.update(index);
        if (index % sheet.step != 0) {
            if (!video.grab()) break;
            continue;
        }
        if (!video.read(frame)) break;
        const double scale = static_cast<double>(kContactTileWidth) / frame.cols;
        cv::Mat tile;
        cv::resize(frame, tile, cv::Size(), scale, scale, cv::INTER_AREA);
        chosen.emplace_back(index, tile);
    }
    if (chosen.empty()) return sheet;
    sheet.tile = chosen.front().second.size();
    sheet.shown = static_cast<int>(chosen.size());
    const int columns = std::min(kContactColumns, sheet.shown);
    // Rounded up for a last row that is not full: 13 tiles in 6 columns take (13 + 5) / 6 = 3
    // rows.
    const int rows = (sheet.shown + columns - 1) / columns;
    sheet.picture = cv::Mat(rows * (sheet.tile.height + kGap) + kGap,
                            columns * (sheet.tile.width + kGap) + kGap, CV_8UC3, kBackground);
    for (int k = 0; k < sheet.shown; ++k) {
        const cv::Point at(kGap + k % columns * (sheet.tile.width + kGap),
                           kGap + k / columns * (sheet.tile.height + kGap));
        cv::Mat tile = chosen[k].second;
        // copyTo needs tile and region of equal size, so a tile of another size is stretched to
        // the first one's.
        if (tile.size() != sheet.tile) cv::resize(tile, tile, sheet.tile);
        tile.copyTo(sheet.picture(cv::Rect(at, sheet.tile)));
        const std::string label = "frame " + std::to_string(chosen[k].first);
        const cv::Point textAt = at + cv::Point(6, sheet.tile.height - 8);
        // Thick black under thin white keeps the label readable on bright and dark frames.
        cv::putText(sheet.picture, label, textAt, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 0), 4,
                    cv::LINE_AA);
        cv::putText(sheet.picture, label, textAt, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(255, 255, 255), 1,
                    cv::LINE_AA);
    }
    return sheet;
}

}  // namespace pictures
