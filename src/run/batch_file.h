#pragma once

#include <optional>
#include <string>
#include <vector>

// A batch file: one recording per line, as the words a POSIX shell would make of it (quotes for names with
// blanks; nothing is expanded): its output directory first, then its cameras left to right, at least two.
// Blank lines and lines whose first non-blank character is '#' are skipped. Relative names are taken from
// the batch file's own directory, so that the file can be used from anywhere.
struct BatchRecording {
    int line = 0;                      // in the batch file, from 1
    std::string outputDirectory;       // absolute
    std::vector<std::string> cameras;  // absolute
};

// The recordings of the file, in its order; nothing, with "FILE:LINE: what is wrong" (or "FILE: ..." for the
// file itself) in error, when the file cannot be read, holds no recording, or a line is not a recording: too
// few words, an unclosed quote, an option (a word starting with '-'), a camera that is not a readable file,
// or an output directory that an earlier line already has.
std::optional<std::vector<BatchRecording>> readBatchFile(const std::string& path, std::string& error);
