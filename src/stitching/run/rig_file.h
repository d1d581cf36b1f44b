#pragma once
// A rig file: everything composing needs to compose frame sets exactly as the run that wrote it composed
// them, so that later recordings of the same fixed cameras (or parts of one recording) skip calibration.
//
// The header is JSON (cv::FileStorage) with a format name and a version; each camera's seam mask is a PNG
// file beside it, named in the header relative to the header's directory.
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "stitching/calibration.h"
#include "stitching/composition/composition_settings.h"

constexpr const char* kRigFormat = "scenecast-rig";
constexpr int kRigVersion = 1;

struct Rig {
    // The calibration as composition reads it; the warper factory and the compensator are made again from
    // `projection` and `compensatorType` when a rig is read.
    Calibration calibration;
    std::string projection;       // one of kWarpTypes
    std::string compensatorType;  // "gainblocks", "gain" or "no"
    CompositionSettings composition;
    cv::Size panoramaSize;     // the composed panorama every frame set is brought to
    cv::Rect written;          // the part of it that reaches the file
    std::vector<int> order;    // the input composed at each place; empty: the inputs' own order
    std::vector<int> offsets;  // frames skipped at each input's start, in input order
};

// The compensator's type word for the rig file, or "" for one it cannot hold.
std::string compensatorTypeOf(const cv::Ptr<cv::detail::ExposureCompensator>& compensator);

// Writes `rig` to `path` and its masks beside it; false with `error` set when a file cannot be written.
bool saveRig(const std::string& path, const Rig& rig, std::string& error);

// The rig of `path`, ready to compose with; empty with `error` set (what is wrong with which file) when it
// cannot be read, is not a rig file, is of another version or is damaged.
std::optional<Rig> loadRig(const std::string& path, std::string& error);

// Why the inputs, with frames of `inputSizes` in input order, cannot be composed with `rig`; "" when they
// can.
std::string rigMismatch(const Rig& rig, const std::vector<cv::Size>& inputSizes);
