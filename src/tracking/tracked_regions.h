#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The regions side file: beside the tracker file's one point per frame, every moving region the tracker
// kept on that frame, so that a planner can frame several movers (a team, a class) and not only the one
// followed. One line per tracker line, with the same frame number, after one header line:
//     N COUNT X1 Y1 W1 H1 F1 X2 Y2 W2 H2 F2 ...
// X, Y a box's top-left corner and W, H its size in whole panorama pixels; F is 1 for the region the
// tracker file reports and 0 for the others.
namespace tracked_regions {

extern const char* const kHeader;

struct Region {
    cv::Rect box;
    bool followed = false;
};

// The side file of a tracker file: its name with the extension replaced by ".regions.txt"
// ("tracking_output.txt" -> "tracking_output.regions.txt"; a name without one gets it appended).
std::string pathBeside(const std::string& trackerPath);

// One frame's regions: the followed box first, when there is one, then every other kept region except
// those that lie mostly inside the followed box, which are pieces of the followed subject (its head or
// legs split off by the foreground mask) already counted in it. The kept regions keep their order.
std::vector<Region> besideFollowed(const std::optional<cv::Rect>& followed,
                                   const std::vector<cv::Rect>& kept);

void writeHeader(std::ostream& out);
void writeLine(std::ostream& out, int frame, const std::vector<Region>& regions);

}  // namespace tracked_regions
