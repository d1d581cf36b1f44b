#pragma once

#include <string>

#include "SceneOptions.h"

namespace sample {

// Writes DIR/panorama.avi (if withPanorama), DIR/camera1.avi..cameraN.avi, DIR/truth.json; returns false and
// prints a message on failure. DIR is created when missing. On failure no partial output is left behind.
bool writeSample(const SceneOptions& options, const std::string& dir, bool withPanorama = true);

// The file names inside DIR.
std::string panoramaFileName();
std::string cameraFileName(int camera);  // camera counted from 0: "camera1.avi" for 0
std::string truthFileName();

}  // namespace sample
