#pragma once

#include <string>

// Where the panning stage finds its converter script. The stage's own place for it is
// "src/panning/json_to_pan_file.py" relative to the working directory; a working directory without it
// (a user's own folder, an installed scenecast) falls back to the copy beside the program, then to the
// installed one in ../share/scenecast beside the program's directory.
struct ConverterLocation {
    std::string script;  // empty when there is none
    std::string kind;    // "working directory", "beside the program" or "installed"
};

extern const char* const kWorkingDirectoryConverter;

// The first of the candidates that exists, for a program in programDirectory.
ConverterLocation findConverter(const std::string& programDirectory);
