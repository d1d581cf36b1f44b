#pragma once

#include <filesystem>
#include <string>

// The stitching settings' LensFiles name lens files relative to where the user keeps the settings file; the
// whole job runs the stitcher in a work directory of its own, where those names would find nothing. This
// gives the settings text with every relative name of a LensFiles line made absolute against base (the
// settings file's directory); every other byte stays as it is.
std::string withAbsoluteLensFiles(const std::string& settingsText, const std::filesystem::path& base);
