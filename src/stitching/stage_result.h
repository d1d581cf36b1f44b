#pragma once

// Results of the stitching stages' work methods. A stage refuses a setting it does not know (or input it
// cannot work on) with kStageRefused after printing one line that names the value; the run maps that to -1.
constexpr int kStageOk = 0;
constexpr int kStageRefused = -1;
