// Placeholder until this stage is written.
#include "stitching/seam_compensator.h"
