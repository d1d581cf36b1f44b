#pragma once

#include <string>
#include <vector>

// Reads the "panPoints" sequence of a pan file with OpenCV's YAML reader, guarded against the inputs on
// which that reader throws something other than cv::Exception (std::length_error on an empty key), never
// returns (an "!!binary" tag on a key without a valid base64 body) or reads outside its buffer: it runs in
// a child process that is stopped when it takes too long, and whose crash is only a failed read.
struct PanKey {
    enum class Type { Int, Float };
    const char* name;
    Type type;
    // A required key missing from an entry reads as 0, as the library converts an empty node; an optional
    // one reads as kAbsentValue, so that its absence keeps a meaning of its own.
    bool optional = false;
};

// What an optional key missing from an entry reads as (no int or float conversion of a node gives it).
extern const double kAbsentValue;
bool isAbsent(double value);

struct PanFileContents {
    bool exists = false;
    bool readable = false;  // false also when the file does not exist
    std::string problem;    // why it is not readable, as the end of a sentence
    std::string runId;      // the top-level "runId", empty when there is none
    // One row per entry in file order, one value per key in the order asked for, converted the way the
    // library converts a node to int or float (then widened to double, which holds both exactly).
    std::vector<std::vector<double>> entries;
};

PanFileContents readPanFile(const std::string& fileName, const std::vector<PanKey>& keys);
