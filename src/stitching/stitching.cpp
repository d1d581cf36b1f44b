// Placeholder until this stage is written.
#include "stitching/stitching.h"
