/*
 * Draws the annotated preview: it shrinks a panorama, fills each camera's outline into a mask of
 * the picture's size, tints the places where the masks of consecutive cameras meet, and then adds
 * outlines and numbers. One scale, taken from the panorama's width, applies to both the picture
 * and the layout's coordinates, so the two stay aligned. Colours follow from the camera's number
 * alone, so a camera keeps its colour whichever others are in the layout.
 */
#include "preview_picture.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace pictures {

namespace {

// Distinct at a glance and none of them grey, so an outline never passes for picture content.
const cv::Scalar kCameraColours[] = {
    {40, 40, 255},  {40, 220, 40},  {255, 140, 20}, {0, 215, 255},
    {255, 40, 255}, {255, 255, 40}, {0, 128, 255},  {160, 80, 255},
};
const cv::Scalar kSeamColour(255, 255, 255);
// The share of white in the blend: a channel value of 100 becomes 0.65 * 100 + 0.35 * 255, about
// 154.
const double kSeamTint = 0.35;
const int kOutlineThickness = 2;

std::vector<cv::Point> scaled(const std::vector<cv::Point>& points, double scale) {
    std::vector<cv::Point> result;
    for (const cv::Point& p : points) result.emplace_back(cvRound(p.x * scale), cvRound(p.y * scale));
    return result;
}

// 255 inside the outline and 0 elsewhere. Fewer than three points enclose no area, so the mask
// stays black and the camera gets no seam zone.
cv::Mat filledMask(cv::Size size, const std::vector<cv::Point>& outline) {
    cv::Mat mask(size, CV_8U, cv::Scalar(0));
    if (outline.size() >= 3)
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
    return mask;
}

// Text in a colour with a dark rim, readable on any picture.
void label(cv::Mat& picture, const std::string& text, cv::Point at, cv::Scalar colour, double size) {
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    // The thick black stroke has to come first: the thinner coloured one then covers its middle
    // and leaves the rim.
    cv::putText(picture, text, at, font, size, cv::Scalar(0, 0, 0), 5, cv::LINE_AA);
    cv::putText(picture, text, at, font, size, colour, 2, cv::LINE_AA);
}

// The overlap of two neighbours, tinted and outlined, with "seam 1|2" under it.
void markSeamZone(cv::Mat& picture, const cv::Mat& left, const cv::Mat& right, int leftVideo,
                  int rightVideo) {
    cv::Mat overlap;
    cv::bitwise_and(left, right, overlap);
    if (cv::countNonZero(overlap) == 0) return;
    cv::Mat tinted;
    // The whole picture is blended, but the masked copy below takes over only the overlap's
    // pixels.
    cv::addWeighted(picture, 1 - kSeamTint, cv::Mat(picture.size(), picture.type(), kSeamColour), kSeamTint,
                    0, tinted);
    tinted.copyTo(picture, overlap);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(overlap, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    cv::drawContours(picture, contours, -1, kSeamColour, 1, cv::LINE_AA);
    const cv::Rect zone = cv::boundingRect(overlap);
    // The text starts at its baseline, 12 pixels above the zone's lower edge; the minimum of 20
    // keeps it from being cut off at the top when the zone is shallow.
    label(picture, "seam " + std::to_string(leftVideo) + "|" + std::to_string(rightVideo),
          {zone.x + 4, std::max(zone.y + zone.height - 12, 20)}, kSeamColour, 0.5);
}

}  // namespace

cv::Scalar cameraColour(int video) {
    const int count = static_cast<int>(sizeof kCameraColours / sizeof kCameraColours[0]);
    // Numbers below 1 count as 1, so the index is never negative; after the eighth colour they
    // start again, so camera 9 looks like camera 1.
    return kCameraColours[(std::max(video, 1) - 1) % count];
}

// Only ever shrinks: a width of 3840 gives 0.5, while 1920 and less give 1.
double previewScale(int panoramaWidth) {
    return panoramaWidth > kPreviewMaxWidth ? static_cast<double>(kPreviewMaxWidth) / panoramaWidth : 1.0;
}

cv::Mat previewPicture(const cv::Mat& firstPanorama, const outputs::CalibrationLayout& layout) {
    const double scale = previewScale(firstPanorama.cols);
    cv::Mat picture;
    cv::resize(firstPanorama, picture, cv::Size(), scale, scale, cv::INTER_AREA);
    if (picture.channels() == 1) cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);

    std::vector<cv::Mat> footprints;
    for (const outputs::CameraPlace& camera : layout.cameras) {
        footprints.push_back(filledMask(picture.size(), scaled(camera.outline, scale)));
    }
    // Written as i + 1 < size because size() - 1 would wrap around to a huge number for a layout
    // without cameras.
    for (size_t i = 0; i + 1 < layout.cameras.size(); ++i) {
        markSeamZone(picture, footprints[i], footprints[i + 1], layout.cameras[i].video,
                     layout.cameras[i + 1].video);
    }
    // Outlines go on last, so no tint covers them.
    for (const outputs::CameraPlace& camera : layout.cameras) {
        const std::vector<cv::Point> outline = scaled(camera.outline, scale);
        if (outline.size() < 2) continue;
        cv::polylines(picture, outline, true, cameraColour(camera.video), kOutlineThickness, cv::LINE_8);
        // Columns 100 to 301 at scale 0.5 give 200.5 * 0.5, rounded to 100.
        const int centre = cvRound((camera.firstColumn + camera.lastColumn) / 2.0 * scale);
        // An outline may begin above the panorama; the number is then placed from row 0 to stay
        // visible.
        const int top = cvRound(std::max(camera.firstRow, 0) * scale);
        label(picture, std::to_string(camera.video), {centre - 8, top + 36}, cameraColour(camera.video), 1.0);
    }
    return picture;
}

}  // namespace pictures
