#pragma once

#include <functional>
#include <memory>
#include <opencv2/core.hpp>

#include "stitching/calibration.h"
#include "stitching/composition/composition_settings.h"
#include "stitching/run/frame_feed.h"

// Receives a worker's finished panorama for one slot.
using SlotSink = std::function<void(int slot, cv::Mat panorama)>;

// Where a worker's panoramas go: slots first, first + 1, ... of publish, each brought to the output size.
struct WorkerOutput {
    SlotSink publish;
    int first;
    cv::Size size;
};

// Composes the frame sets of feed, as they arrive, with one compositing stage of its own built from the
// cycle's calibration and the settings, and publishes each panorama as soon as it is composed. Library
// errors, and a frame set or panorama that cannot be right, propagate to the caller as exceptions.
void blendThread(FrameFeed& feed, std::shared_ptr<const Calibration> calibration,
                 const CompositionSettings& settings, const WorkerOutput& output);

// Brings a panorama to the output size (aspect not kept), so the writer never drops it.
void normaliseSize(cv::Mat& panorama, int width, int height);
