// Placeholder until the detector is written.
#include "stitching/surf/Surf.h"

cv::Ptr<Surf> Surf::create(double, int, int, bool, bool, int, int) { return {}; }
