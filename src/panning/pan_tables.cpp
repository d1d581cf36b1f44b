#include "panning/pan_tables.h"

#include <sys/stat.h>

#include <iostream>
#include <utility>
#include <vector>

#include "common/stop_request.h"
#include "console/console_options.h"
#include "console/running_program.h"
#include "panning/converter_location.h"
#include "panning/pan_converter.h"
#include "panning/pan_file_reader.h"

namespace {
// The converter's script: the working directory's own, or else another copy, named on standard error so
// that a user knows which one made the pans. Empty when there is none.
std::string chooseConverterScript() {
    const ConverterLocation location = findConverter(console::runningProgramDirectory());
    if (!location.script.empty() && location.script != kWorkingDirectoryConverter &&
        !console::consoleOptions().quiet) {
        std::cerr << "No " << kWorkingDirectoryConverter << " in the working directory; using the converter "
                  << location.kind << ": " << location.script << std::endl;
    }
    return location.script;
}

const std::vector<PanKey> kRoiKeys = {{"frame", PanKey::Type::Int}, {"location", PanKey::Type::Int}};
const std::vector<PanKey> kPanKeys = {{"frame_start", PanKey::Type::Int},
                                      {"seconds", PanKey::Type::Float},
                                      {"location", PanKey::Type::Int},
                                      {"location_y", PanKey::Type::Int, true},
                                      {"width", PanKey::Type::Int, true}};

void applyRoiPoints(const PanFileContents& contents, std::map<int, int>& roiLocationMap) {
    for (const auto& entry : contents.entries) {
        roiLocationMap[static_cast<int>(entry[0])] = static_cast<int>(entry[1]);
    }
}

// An optional key's value for this frame, or none when the entry does not give it.
void setOrErase(std::map<int, int>& map, int frame, double value) {
    if (isAbsent(value)) {
        map.erase(frame);
    } else {
        map[frame] = static_cast<int>(value);
    }
}

// Echoes every start frame in file order, as the pan points are read, unless told not to.
void applyPanPoints(const PanFileContents& contents, PanTables& tables, bool echo = true) {
    for (const auto& entry : contents.entries) {
        const int frameStart = static_cast<int>(entry[0]);
        if (echo) std::cout << frameStart << std::endl;
        tables.panningTimeMap[frameStart] = static_cast<float>(entry[1]);
        tables.panningLocationMap[frameStart] = static_cast<int>(entry[2]);
        setOrErase(tables.panningLocationYMap, frameStart, entry[3]);
        setOrErase(tables.panningWidthMap, frameStart, entry[4]);
    }
}

// A pan file that exists but cannot be read is ignored with one line saying so.
PanFileContents readOrWarn(const std::string& fileName, const std::vector<PanKey>& keys) {
    PanFileContents contents = readPanFile(fileName, keys);
    if (contents.exists && !contents.readable) {
        std::cerr << "WARNING: Ignoring the pan file \"" << fileName << "\": " << contents.problem << "."
                  << std::endl;
    }
    return contents;
}

bool modifiedBefore(const std::string& fileName, const std::string& otherFileName) {
    struct stat file {};
    struct stat other {};
    if (stat(fileName.c_str(), &file) != 0 || stat(otherFileName.c_str(), &other) != 0) return false;
    if (file.st_mtim.tv_sec != other.st_mtim.tv_sec) return file.st_mtim.tv_sec < other.st_mtim.tv_sec;
    return file.st_mtim.tv_nsec < other.st_mtim.tv_nsec;
}

// Why a pan file that the converter just wrote cannot be used, or empty when it can: it must exist, be
// readable, and be this run's, which its run id shows (or, for a converter that writes none, its being
// no older than the tracker file).
std::string unusableBecause(const PanFileContents& contents, const std::string& fileName,
                            const std::string& runId, const std::string& trackerFileName) {
    if (!contents.readable) return contents.problem;
    if (!contents.runId.empty() && contents.runId != runId) {
        return "it is not from this run of the converter (run id " + contents.runId + ", expected " + runId +
               ")";
    }
    if (contents.runId.empty() && modifiedBefore(fileName, trackerFileName)) {
        return "it is older than the tracker file \"" + trackerFileName + "\"";
    }
    return "";
}

}  // namespace

bool makePanTables(PanRun& run, const std::string& trackerFileName) {
    const std::string script = chooseConverterScript();
    if (script.empty()) {
        std::cerr << "ERROR: No converter script: neither " << kWorkingDirectoryConverter
                  << " in the working directory nor one beside or installed with the program; no pan is "
                     "applied and no video is written."
                  << std::endl;
        return false;
    }
    const std::string runId = newPanRunId();
    const ConverterResult converted =
        runPanConverter(script, trackerFileName,
                        {run.fps, run.inputSize().width, run.inputSize().height, runId,
                         run.outputSize().width, run.outputSize().height, run.upscale});
    if (converted.stopped) {
        std::cerr << "Panning stopped by " << StopRequest::signalName()
                  << " while the converter planned the pans: no video was written" << std::endl;
        return false;
    }
    if (!converted.succeeded) {
        std::cerr << "ERROR: The pan converter " << converted.failure << " on the tracker file \""
                  << trackerFileName << "\"; no pan is applied and no video is written." << std::endl;
        return false;
    }
    const PanFileContents roi = readPanFile(run.roiPointsFilename, kRoiKeys);
    const PanFileContents pans = readPanFile(run.panPointsFilename, kPanKeys);
    for (const auto& [contents, fileName] :
         {std::pair(&roi, run.roiPointsFilename), std::pair(&pans, run.panPointsFilename)}) {
        const std::string reason = unusableBecause(*contents, fileName, runId, trackerFileName);
        if (!reason.empty()) {
            std::cerr << "ERROR: The pan file \"" << fileName << "\" cannot be used: " << reason
                      << "; no pan is applied and no video is written." << std::endl;
            return false;
        }
    }
    run.tables = PanTables();
    applyRoiPoints(roi, run.tables.roiLocationMap);
    applyPanPoints(pans, run.tables);
    return true;
}

void readRoiPoints(const std::string& fileName, std::map<int, int>& roiLocationMap) {
    applyRoiPoints(readOrWarn(fileName, kRoiKeys), roiLocationMap);
}

void readPanPoints(const std::string& fileName, PanTables& tables) {
    applyPanPoints(readOrWarn(fileName, kPanKeys), tables);
}

bool readPanTablesQuietly(const std::string& panPointsFileName, PanTables& tables, std::string& problem) {
    const PanFileContents pans = readPanFile(panPointsFileName, kPanKeys);
    if (!pans.readable) {
        problem = pans.problem;
        return false;
    }
    applyPanPoints(pans, tables, false);
    return true;
}
