#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where a job writes while it runs: a fresh directory beside the output directory DIR ("DIR.run-XXXXXX",
// or "DIR/.run-XXXXXX" when DIR's parent cannot take it), on DIR's file system, so that the finished
// outputs move into DIR by renaming. DIR keeps its earlier outputs until the whole job has succeeded; a
// failed or stopped job leaves its own files and logs in its work directory for the user to read, and the
// next job into DIR removes them.
namespace workdir {

// Makes the work directory for outputDirectory (which must exist and be locked by the caller, so that no
// other job's work directory is in use), after removing those that earlier jobs left behind. Nothing,
// with the reason in error, when none can be made.
std::optional<std::filesystem::path> makeWorkDirectory(const std::filesystem::path& outputDirectory,
                                                       std::string& error);

// The files a job has made in its work directory so far (regular files, hidden ones left out), sorted.
std::vector<std::string> filesIn(const std::filesystem::path& workDirectory);

// Moves every file of the work directory into outputDirectory, replacing those of the same name, removes
// the earlier outputs named in replaced that this job did not make, moves lastFile last (the record that
// says the set is whole) and removes the work directory. False, with the reason in error, when a file
// cannot be moved; the files moved so far stay moved, and the record is not among them.
bool publishWorkDirectory(const std::filesystem::path& workDirectory,
                          const std::filesystem::path& outputDirectory,
                          const std::vector<std::string>& replaced, const std::string& lastFile,
                          std::string& error);

}  // namespace workdir
