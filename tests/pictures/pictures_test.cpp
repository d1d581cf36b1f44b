// The pictures of a job show what they claim: the cameras where the layout put them, the window and the
// tracked position where they were, the panned frames they name.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "path_picture.h"
#include "preview_picture.h"
#include "temp_directory.h"

using pictures::cameraColour;
using pictures::contactSheet;
using pictures::ContactSheet;
using pictures::kContactColumns;
using pictures::kContactTileWidth;
using pictures::kNoMovementColour;
using pictures::kPreviewMaxWidth;
using pictures::kTrackedColour;
using pictures::kWindowColour;
using pictures::PathGeometry;
using pictures::pathGeometry;
using pictures::pathPicture;
using pictures::previewPicture;
using pictures::previewScale;

namespace {

// The channel that differs most decides, not the sum of all three: with tolerance 12, a pixel
// (100, 90, 90) counts as grey 90 and (103, 90, 90) does not.
bool sameColour(const cv::Vec3b& pixel, const cv::Scalar& colour, int tolerance = 12) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(pixel[c] - static_cast<int>(colour[c])) > tolerance) return false;
    }
    return true;
}

// The last column and row are inclusive while cv::Rect ends one past its content, hence each - 1:
// {0, 20, 1000, 560} gives columns 0 to 999 and rows 20 to 579. The outline runs clockwise from
// the top left over the same inclusive corners.
outputs::CameraPlace rectangleCamera(int video, cv::Rect place) {
    outputs::CameraPlace camera;
    camera.video = video;
    camera.firstColumn = place.x;
    camera.lastColumn = place.x + place.width - 1;
    camera.firstRow = place.y;
    camera.lastRow = place.y + place.height - 1;
    camera.outline = {place.tl(),
                      {place.x + place.width - 1, place.y},
                      place.br() - cv::Point(1, 1),
                      {place.x, place.y + place.height - 1}};
    return camera;
}

TEST(PreviewPicture, OutlinesLieWhereTheLayoutPutsTheCamerasAndTheOverlapIsMarked) {
    const cv::Mat panorama(600, 2400, CV_8UC3, cv::Scalar(90, 90, 90));
    outputs::CalibrationLayout layout;
    layout.panorama = panorama.size();
    // Cameras 1 and 2 share columns 800 to 999, cameras 2 and 3 columns 1600 to 1799.
    layout.cameras = {rectangleCamera(1, {0, 20, 1000, 560}), rectangleCamera(2, {800, 0, 1000, 600}),
                      rectangleCamera(3, {1600, 30, 800, 540})};
    const cv::Mat preview = previewPicture(panorama, layout);
    ASSERT_EQ(preview.cols, kPreviewMaxWidth);
    const double scale = previewScale(panorama.cols);

    // Along each camera's own stretch of border, away from the others' lines and labels.
    struct Probe {
        int video;
        cv::Point panoramaPoint;
    };
    // Each point is on the last or first inclusive pixel of its camera: 579 is 20 + 560 - 1, and
    // column 400 is left of camera 2's start at 800.
    const std::vector<Probe> probes = {
        {1, {0, 300}},    {1, {400, 579}},  {2, {1200, 599}},
        {2, {1799, 300}}, {3, {2399, 300}}, {3, {2000, 569}},
    };
    for (const Probe& probe : probes) {
        const cv::Point at(cvRound(probe.panoramaPoint.x * scale), cvRound(probe.panoramaPoint.y * scale));
        bool found = false;
        // Scaling rounds the position, so the line may be a pixel or two off; one match in the 5
        // by 5 neighbourhood is enough.
        for (int dy = -2; dy <= 2 && !found; ++dy) {
            for (int dx = -2; dx <= 2 && !found; ++dx) {
                const cv::Point p = at + cv::Point(dx, dy);
                // Probes on the panorama's border reach outside the preview here, and at() does
                // not check its bounds in release builds.
                if (!cv::Rect({}, preview.size()).contains(p)) continue;
                found = sameColour(preview.at<cv::Vec3b>(p), cameraColour(probe.video));
            }
        }
        EXPECT_TRUE(found) << "camera " << probe.video << " at " << probe.panoramaPoint;
    }
    // Inside the overlap of 1 and 2 the picture is tinted; inside 2 alone it is the panorama's own grey.
    const cv::Vec3b overlap = preview.at<cv::Vec3b>(cvRound(300 * scale), cvRound(900 * scale));
    const cv::Vec3b single = preview.at<cv::Vec3b>(cvRound(300 * scale), cvRound(1300 * scale));
    EXPECT_GT(overlap[0], single[0] + 40);
    EXPECT_TRUE(sameColour(single, cv::Scalar(90, 90, 90), 2));
    for (int video = 1; video <= 3; ++video) {
        // Guards the probes above: a camera colour close to the background grey would be found
        // even where no outline was drawn.
        EXPECT_FALSE(sameColour(cv::Vec3b(90, 90, 90), cameraColour(video), 40));
    }
}

TEST(PathPicture, ShowsTheWindowsPlaceAndSizeAndTheTrackedPositionInXAndYAndTheFramesWithoutMovement) {
    const int frames = 40;
    const cv::Size panorama(2400, 1200);
    const PathGeometry geometry = pathGeometry(frames, panorama);
    ASSERT_LT(geometry.xPlot.y + geometry.xPlot.height, geometry.yPlot.y) << "x above y";
    EXPECT_EQ(geometry.yPlot.height, geometry.xPlot.height / 2) << "one scale for both";
    std::vector<outputs::TrackerLine> tracker;
    for (int line = 2; line <= frames - 2; ++line) {
        outputs::TrackerLine entry;
        entry.line = line;
        entry.detected = line % 5 != 0;
        entry.x = 100 + 50 * line;
        entry.y = 1100 - 20 * line;
        tracker.push_back(entry);
    }
    // A window that moves right and down and zooms in: 1000 to 610 wide (height at 4:3).
    std::vector<cv::Rect> windows(frames);
    for (int f = 0; f < frames; ++f) {
        const int width = 1000 - 10 * f;
        // Frame 17 keeps its default empty rectangle, which stands for a window that is not known.
        if (f != 17) windows[f] = cv::Rect(30 * f, 10 * f, width, width * 3 / 4);
    }

    const cv::Mat picture = pathPicture(geometry, tracker, windows);
    const auto inX = [&](double frame, double x) {
        return picture.at<cv::Vec3b>(geometry.xRow(x), geometry.frameX(frame));
    };
    const auto inY = [&](double frame, double y) {
        return picture.at<cv::Vec3b>(geometry.yRow(y), geometry.frameX(frame));
    };
    const int stripRow = (geometry.noMovementStrip().start + geometry.noMovementStrip().end) / 2;
    for (const outputs::TrackerLine& entry : tracker) {
        const int frame = entry.line + 1;
        SCOPED_TRACE(frame);
        const cv::Vec3b strip = picture.at<cv::Vec3b>(stripRow, geometry.frameX(frame));
        if (entry.detected) {
            // At frame 3 the tracked x of 200 lies within the window's span of 90 to 1060, so this
            // also requires the tracked colour to be on top of the band.
            EXPECT_TRUE(sameColour(inX(frame, entry.x), kTrackedColour, 40));
            EXPECT_TRUE(sameColour(inY(frame, entry.y), kTrackedColour, 40));
            EXPECT_FALSE(sameColour(strip, kNoMovementColour));
        } else {
            EXPECT_TRUE(sameColour(strip, kNoMovementColour));
        }
    }
    // x grows upwards: the window's left edge lies below its right edge in the picture.
    EXPECT_GT(geometry.xRow(0), geometry.xRow(panorama.width));
    EXPECT_LT(geometry.yRow(0), geometry.yRow(panorama.height));
    // At frame 10 the window spans x 300 to 1200: 320 and 1180 must show the band, 1230 must not.
    // The tracked x there is 550, clear of all three samples.
    for (int f : {0, 10, 30}) {
        SCOPED_TRACE(f);
        const cv::Rect& w = windows[f];
        EXPECT_TRUE(sameColour(inX(f, w.x + 20), kWindowColour));
        EXPECT_TRUE(sameColour(inX(f, w.x + w.width - 20), kWindowColour));
        EXPECT_FALSE(sameColour(inX(f, w.x + w.width + 30), kWindowColour));
        EXPECT_TRUE(sameColour(inY(f, w.y + 20), kWindowColour));
        EXPECT_TRUE(sameColour(inY(f, w.y + w.height - 20), kWindowColour));
        EXPECT_FALSE(sameColour(inY(f, w.y + w.height + 30), kWindowColour));
    }
    // 530 would be 20 inside the left edge, so a band carried over from the neighbouring frames
    // would be caught.
    EXPECT_FALSE(sameColour(inX(17, 30 * 17 + 20), kWindowColour)) << "a window not known has no band";
}

TEST(ContactSheet, ShowsEveryNthFrameInOrder) {
    testsupport::TempDirectory work;
    const std::string video = work.file("panned.avi");
    const int frames = 50;
    // Blue and green change by only 5 per frame, within the tolerance of 16 used below; red jumps
    // by 37, or by 219 when it wraps, and so tells neighbouring frames apart.
    const auto colourOf = [](int frame) {
        return cv::Scalar(frame * 5, 255 - frame * 5, (frame * 37) % 256);
    };
    {
        // The writer's scope ends before the sheet is made, because its destructor closes the
        // file. MJPG is lossy, so the colours come back only approximately.
        cv::VideoWriter writer(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(800, 600));
        ASSERT_TRUE(writer.isOpened());
        for (int f = 0; f < frames; ++f) writer << cv::Mat(600, 800, CV_8UC3, colourOf(f));
    }
    const ContactSheet sheet = contactSheet(video, frames);
    // Every third of 50 frames means 0, 3, up to 48, which makes 17 tiles.
    EXPECT_EQ(sheet.step, 3);
    EXPECT_EQ(sheet.shown, 17);
    ASSERT_EQ(sheet.tile, cv::Size(kContactTileWidth, 240));
    ASSERT_FALSE(sheet.picture.empty());
    // Counts the tiles that fit with width to spare, so it relies on the sheet being wider than
    // its bare tiles; one exactly n tiles wide would count as n - 1.
    int columns = 0;
    while ((columns + 1) * kContactTileWidth < sheet.picture.cols) ++columns;
    ASSERT_EQ(columns, kContactColumns);
    for (int k = 0; k < sheet.shown; ++k) {
        // The cell size is the sheet's size divided by its columns and by its rows, rounded up, so
        // any spacing is included. The sample lies inside the tile, at half its width and 60 rows
        // below the cell's top.
        const int x = (k % columns) * (sheet.picture.cols / columns) + kContactTileWidth / 2;
        const int y = (k / columns) * (sheet.picture.rows / ((sheet.shown + columns - 1) / columns)) + 60;
        EXPECT_TRUE(sameColour(sheet.picture.at<cv::Vec3b>(y, x), colourOf(k * sheet.step), 16))
            << "tile " << k;
    }
}

}  // namespace
