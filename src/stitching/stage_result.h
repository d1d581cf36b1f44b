#pragma once

// Results of the stitching stages' work methods. A stage refuses a setting it does not know (or input it
// cannot work on) with STAGE_REFUSED after printing one line that names the value; the run maps that to -1.
constexpr int STAGE_OK = 0;
constexpr int STAGE_REFUSED = -1;
