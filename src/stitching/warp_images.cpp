// Placeholder until this stage is written.
#include "stitching/warp_images.h"
