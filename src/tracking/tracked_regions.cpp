/*
 * Lists a frame's followed box and the other moving regions, and writes them as one text line. The
 * followed box, if there is one, comes first, and kept boxes that are pieces of it are left out.
 */
#include "tracking/tracked_regions.h"

#include <filesystem>

namespace tracked_regions {
namespace {

// A kept region with at least this share of its box inside the followed box is a piece of the followed
// subject.
constexpr double kPieceShare = 0.5;

bool isPieceOf(const cv::Rect& followed, const cv::Rect& region) {
    const double inside = (followed & region).area();
    // The share is of the region's own area: of a 10 x 10 region, 50 pixels inside suffice, 49 do
    // not.
    return inside >= kPieceShare * region.area();
}

}  // namespace

const char* const kHeader = "# scenecast tracking regions 1: FRAME COUNT then COUNT times X Y W H FOLLOWED";

std::string pathBeside(const std::string& trackerPath) {
    // Only the last extension is replaced: a.b.csv gives a.b.regions.txt.
    return std::filesystem::path(trackerPath).replace_extension(".regions.txt").string();
}

std::vector<Region> besideFollowed(const std::optional<cv::Rect>& followed,
                                   const std::vector<cv::Rect>& kept) {
    std::vector<Region> regions;
    if (followed) regions.push_back({*followed, true});
    for (const cv::Rect& box : kept) {
        if (box.empty() || (followed && isPieceOf(*followed, box))) continue;
        regions.push_back({box, false});
    }
    return regions;
}

void writeHeader(std::ostream& out) { out << kHeader << '\n'; }

void writeLine(std::ostream& out, int frame, const std::vector<Region>& regions) {
    // The count lets a reader split the line; an empty list still gives one, such as "7 0".
    out << frame << ' ' << regions.size();
    for (const Region& region : regions) {
        out << ' ' << region.box.x << ' ' << region.box.y << ' ' << region.box.width << ' '
            << region.box.height << ' ' << (region.followed ? 1 : 0);
    }
    out << '\n';
}

}  // namespace tracked_regions
