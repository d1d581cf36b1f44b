#pragma once

#include <string>

#include "scene_options.h"

namespace sample {

enum class SampleOutcome { written, failed, stopped };

// Writes DIR/panorama.avi (if withPanorama), DIR/camera1.avi..cameraN.avi, DIR/truth.json. DIR is created
// when missing. Every file is written aside and put under its name only once all of them are whole, so a
// failure (a message on standard error) leaves none of them behind and the names as they were. A stop asked
// for by SIGINT or SIGTERM ends every video at the same frame and writes the truth for those frames;
// framesWritten tells how many frames each file holds.
SampleOutcome writeSampleFiles(const SceneOptions& options, const std::string& dir, bool withPanorama,
                               int& framesWritten);
// The same, true when the whole sample was written.
bool writeSample(const SceneOptions& options, const std::string& dir, bool withPanorama = true);

// The file names inside DIR.
std::string panoramaFileName();
std::string cameraFileName(int camera);  // camera counted from 0: "camera1.avi" for 0
std::string truthFileName();

}  // namespace sample
