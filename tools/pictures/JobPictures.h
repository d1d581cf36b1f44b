#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The three pictures of a job, made from the files in its output directory: preview.png (the first
// panorama with the cameras' outlines and the seam zones), path.png (tracked x and the window per frame)
// and contact.png (every Nth panned frame). Each picture is made when the files it needs are there.
struct PicturesMade {
    std::vector<std::string> written;   // full paths
    std::vector<std::string> problems;  // one line each: what is missing or could not be written
};

PicturesMade makeJobPictures(const std::filesystem::path& directory);
