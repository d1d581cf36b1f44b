#pragma once
// The reader of the stitching stage's settings file: "Key = value" lines into a StitchingSettings value
// (stitching/stitching_settings.h), every line's outcome reported as the stage has always reported it.
#include <iostream>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "stitching/stitching_settings.h"

// "0, 7, 13" (whole numbers of frames separated by commas, spaces around them allowed) as numbers; false
// when the text is anything else or a number exceeds kMaxSyncOffset.
bool parseSyncOffsets(const std::string& text, std::vector<int>& offsets);

// What is wrong with start offsets given on a command line for `inputs` inputs ("--offsets 1,2: expected 3
// whole numbers of frames separated by commas, or 0"); empty when they fit.
std::string syncOffsetsOptionFault(const std::string& text, size_t inputs);

// The settings file, looked for in the working directory.
constexpr const char* kSettingsFile = "stitching.ini";

// Applies one key and its value exactly as written (nothing trimmed) to settings, reporting the outcome on
// report; a rejected value leaves the setting as it was. A number outside its range also gets one line on
// complaints that names the range.
void applySetting(StitchingSettings& settings, const std::string& key, const std::string& value,
                  std::ostream& report, std::ostream& complaints = std::cerr);

// The defaults changed by the lines of a settings file ("Key = value", '#' comments), every line's outcome
// reported on report.
StitchingSettings readSettingLines(std::istream& lines, std::ostream& report,
                                   std::ostream& complaints = std::cerr);

// The settings file at path read as readSettingLines reads it, after the report's heading; a file that
// cannot be opened is reported and gives every default.
StitchingSettings readSettingsFile(const std::string& path, std::ostream& report,
                                   std::ostream& complaints = std::cerr);

// The stage's process-wide settings, under the names it has always had: filled by readSettings, and
// changed only by setValue. stitch() hands a copy of them to its run.
extern StitchingSettings stitchingSettings;

// Reads kSettingsFile into stitchingSettings, reporting on standard output.
void readSettings();

// Applies one key and its value to stitchingSettings, reporting on standard output.
void setValue(std::string category, std::string value);
