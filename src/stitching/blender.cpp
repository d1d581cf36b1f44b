// Placeholder until this stage is written.
#include "stitching/blender.h"
