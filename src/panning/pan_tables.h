#pragma once

#include <map>
#include <string>

#include "panning/pan_run.h"

// The pan files' entries into a run's tables. A file that exists but cannot be read is ignored with one
// warning on standard error; the pan points' start frames are echoed on standard output as they are read.
void readRoiPoints(const std::string& fileName, std::map<int, int>& roiLocationMap);
void readPanPoints(const std::string& fileName, PanTables& tables);
// The pan points alone, without a word on standard output; false, with why as the end of a sentence in
// problem, when the file is missing or unreadable.
bool readPanTablesQuietly(const std::string& panPointsFileName, PanTables& tables, std::string& problem);

// Runs the converter on the tracker file (telling it the run's rate, input size and output size) and reads
// what it wrote into run.tables. False, with one line on standard error, when there is no converter, it
// failed, or its files cannot be used (missing, unreadable, or not from this run): then nothing may be
// panned, since the files there may be another run's.
bool makePanTables(PanRun& run, const std::string& trackerFileName);
