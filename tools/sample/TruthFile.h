#pragma once

#include <string>

#include "SampleScene.h"

namespace sample {

// The ground truth of a written sample as JSON: sizes, the camera geometry and, per frame, where the subject
// is in the panorama and in every camera. The file explains its own fields under "fields".
std::string truthJson(const SampleScene& scene, bool withPanorama);

}  // namespace sample
