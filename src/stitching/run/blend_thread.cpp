/*
 * Runs one worker's loop: it pops frame sets until the feed ends, composes each, fits it to the
 * output size and publishes it to consecutive slots, one per set.
 */
#include "stitching/run/blend_thread.h"

#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "stitching/composition/blender.h"

void normaliseSize(cv::Mat& panorama, int width, int height) {
    if (panorama.cols != width || panorama.rows != height)
        cv::resize(panorama, panorama, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
}

void blendThread(FrameFeed& feed, std::shared_ptr<const Calibration> calibration,
                 const CompositionSettings& settings, const WorkerOutput& output) {
    Blender blender(*calibration, settings);
    const size_t cameras = calibration->cameras.size();
    int slot = output.first;
    std::vector<cv::Mat> video_frames;
    // Each frame set is released once composed: this worker holds the only reference to it.
    while (feed.pop(video_frames)) {
        if (video_frames.size() != cameras) throw std::runtime_error("a frame set lacks frames");
        // Fresh matrices on every pass, so composing the next set cannot write into a panorama
        // already handed to publish.
        cv::Mat result, result_mask;
        blender.compose(video_frames, result, result_mask);
        // Has to come before the resize, which throws its own error on an empty matrix.
        if (result.empty()) throw std::runtime_error("the compositing stage returned no panorama");
        normaliseSize(result, output.size.width, output.size.height);
        output.publish(slot, std::move(result));
        ++slot;
        video_frames.clear();
    }
}
