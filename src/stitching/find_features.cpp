// Placeholder until this stage is written.
#include "stitching/find_features.h"
