/*
 * Renders one wide panorama, copies the requested repeats and then paints the clear sky into it,
 * and cuts equally spaced windows from the result, so neighbouring views hold identical pixels
 * where they overlap.
 */
#include "photo_windows.h"

#include <opencv2/imgproc.hpp>

#include "scene_raster.h"
#include "scene_texture.h"

PhotoWindows::PhotoWindows(const PhotoWindowsOptions& options) {
    // By default 640 + 2 * 450 = 1540 columns: the last window starts at 900 and ends exactly at
    // the edge.
    const cv::Size size(options.window.width + (options.windows - 1) * options.shift, options.window.height);
    photo = sample::SceneTexture(size, options.seed).render(sample::SceneRaster::panorama(size));
    for (const PhotoWindowsOptions::Repeat& repeat : options.repeats)
        photo.colRange(repeat.columns).copyTo(photo.colRange(repeat.to, repeat.to + repeat.columns.size()));
    for (const cv::Range& columns : options.clearSky) {
        // A smooth vertical gradient from deep to pale blue, the same in every column.
        cv::Mat band = photo(cv::Rect(columns.start, 0, columns.size(), size.height));
        for (int row = 0; row < size.height; ++row) {
            const double t = static_cast<double>(row) / size.height;
            band.row(row).setTo(cv::Scalar(200 + 40 * t, 150 + 60 * t, 90 + 80 * t));
        }
    }
    // Cloned so that drawing on one view leaves photo and the other views unchanged.
    for (int i = 0; i < options.windows; ++i)
        views.push_back(
            photo(cv::Rect(i * options.shift, 0, options.window.width, options.window.height)).clone());
}
