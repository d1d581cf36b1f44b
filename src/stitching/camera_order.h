#pragma once
// The order of the cameras along the rig as their matches show it. The run composes the inputs in the order
// given, and a calibration with every camera linked to every camera it matches places each where its view
// belongs whatever that order: when the linked cameras form one chain of overlapping neighbours that runs in
// another order than the inputs' (middle, left, right), the user gave them out of order, and composing them
// so would scramble the panorama.
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <string>
#include <vector>

#include "stitching/camera_layout.h"
#include "stitching/camera_links.h"

// The inputs (from 0) in the order of their views, left to right (top to bottom for a vertical rig), when
// the layout's linked cameras make one clear chain and it is neither the input order nor its reverse; empty
// otherwise. A camera that the matches link to no other keeps its input position.
std::vector<int> viewOrder(const PanoramaLayout& layout, const CameraLinks& links,
                           cv::detail::WaveCorrectKind rigDirection);
