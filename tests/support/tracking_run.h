#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tracking/Tracking.h"

// What one tracker run returned, printed and wrote.
struct TrackingRun {
    int status = 0;
    std::vector<std::string> lines;  // of DIRECTORY/tracking_output.txt
    std::string console;             // standard output
    std::string errors;              // standard error
    bool streamStillOpen = false;    // the output stream after track() returned
};

// Tracks video into DIRECTORY/tracking_output.txt, with or without the operator windows; prepare sets up
// the tracker before it runs.
TrackingRun runTracking(const std::string& video, const std::string& directory, bool withWindows,
                        const std::function<void(Tracking&)>& prepare);
