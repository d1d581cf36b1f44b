// Placeholder until this stage is written.
#include "stitching/feature_matching.h"
