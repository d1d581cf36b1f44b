// Placeholder until this stage is written.
#include "stitching/bundle_adjustment.h"
