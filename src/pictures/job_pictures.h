#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pictures {

// The three pictures of a job, made from the files in its output directory: preview.png (the first
// panorama with the cameras' outlines and the seam zones), path.png (the tracked position and the
// window's place and size per frame, in x and in y) and contact.png (every Nth panned frame). Each picture
// is made when the files it needs are there. upscale says whether the panning stage ran with --upscale,
// which its window's clamping depends on.
struct PicturesMade {
    std::vector<std::string> written;   // full paths
    std::vector<std::string> problems;  // one line each: what is missing or could not be written
};

PicturesMade makeJobPictures(const std::filesystem::path& directory, bool upscale);

}  // namespace pictures
