#pragma once

#include <string>

#include "sample_scene.h"

namespace sample {

// The ground truth of a written sample as JSON: sizes, the camera geometry and, per frame, where the subject
// is in the panorama and in every camera. The file explains its own fields under "fields".
// frames, when given, is the number of frames written (fewer than the options ask for when a run stopped).
std::string truthJson(const SampleScene& scene, bool withPanorama, int frames = -1);

}  // namespace sample
