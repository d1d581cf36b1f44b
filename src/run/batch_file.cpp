/*
 * Turns a batch file into a list of recordings, or stops at the first bad line and names it. Each
 * line is split into words, checked against the disk, made absolute and compared with the output
 * directories of the lines before it. A file with one fault yields no recordings at all, so a
 * caller never gets part of a batch.
 */
#include "batch_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/shell_words.h"

namespace fs = std::filesystem;

namespace {

bool skipped(const std::string& line) {
    const std::size_t start = line.find_first_not_of(" \t\r");
    return start == std::string::npos || line[start] == '#';
}

// What is wrong with the words of a line as a recording; "" when nothing is.
std::string faultOf(const std::vector<std::string>& words, const fs::path& base) {
    // The count is checked first, so the code after this call can rely on an output directory and
    // at least two cameras.
    if (words.size() < 3)
        return "expected an output directory and two or more cameras, found " + std::to_string(words.size()) +
               (words.size() == 1 ? " word" : " words");
    for (const std::string& word : words) {
        if (!word.empty() && word[0] == '-')
            return "\"" + word + "\" is an option; options go on the command line, for every recording";
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        // Joining with an absolute name gives that name unchanged, so only relative ones are taken
        // from base.
        const fs::path camera = base / words[i];
        std::error_code error;
        // The error code keeps a failed lookup from throwing; it counts as not a file. A directory
        // is refused here even when it is readable.
        if (!fs::is_regular_file(camera, error) || access(camera.c_str(), R_OK) != 0)
            return "the camera video \"" + words[i] + "\" cannot be read: " +
                   (fs::exists(camera, error) ? "not a readable file" : "no such file");
    }
    return "";
}

}  // namespace

std::optional<std::vector<BatchRecording>> readBatchFile(const std::string& path, std::string& error) {
    std::error_code ignored;
    // On Linux a directory can be opened as a stream and fails only when read, which would look
    // like a file without recordings.
    if (fs::is_directory(path, ignored)) {
        error = path + ": is a directory, not a batch file";
        return std::nullopt;
    }
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read: " + (fs::exists(path, ignored) ? "not readable" : "no such file");
        return std::nullopt;
    }
    // Made absolute before the parent is taken, since a bare file name has an empty parent.
    const fs::path base = fs::absolute(path).parent_path();
    std::vector<BatchRecording> recordings;
    std::string line;
    // Skipped lines are counted too, so the number in a message matches what an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        // With Windows line ends the '\r' would otherwise stick to the last camera's name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (skipped(line)) continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        std::string wordsError;
        const std::optional<std::vector<std::string>> words = shellWords(line, wordsError);
        const std::string fault = words ? faultOf(*words, base) : wordsError;
        if (!fault.empty()) {
            error = where + fault;
            return std::nullopt;
        }
        BatchRecording recording;
        recording.line = number;
        // Normalising works on the text alone: "a/../b" and "b" become the same name, which the
        // comparison with earlier lines relies on.
        recording.outputDirectory = (base / words->front()).lexically_normal().string();
        // "out/" would differ from "out" in that comparison. The size test keeps the root
        // directory "/" whole.
        if (recording.outputDirectory.size() > 1 && recording.outputDirectory.back() == '/')
            recording.outputDirectory.pop_back();
        for (std::size_t i = 1; i < words->size(); ++i)
            recording.cameras.push_back((base / (*words)[i]).lexically_normal().string());
        for (const BatchRecording& earlier : recordings) {
            if (earlier.outputDirectory == recording.outputDirectory) {
                error = where + "the output directory \"" + words->front() + "\" is line " +
                        std::to_string(earlier.line) + "'s already";
                return std::nullopt;
            }
        }
        recordings.push_back(recording);
    }
    if (recordings.empty()) {
        error = path + ": holds no recording (one a line: the output directory, then the cameras)";
        return std::nullopt;
    }
    return recordings;
}
