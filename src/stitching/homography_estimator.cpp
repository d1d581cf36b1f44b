// Placeholder until this stage is written.
#include "stitching/homography_estimator.h"
