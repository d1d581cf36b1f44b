/*
 * Runs the recordings of a batch one by one as whole jobs and keeps their exit statuses in a list
 * parallel to the recordings. That list drives both the numbering of the announcements and the
 * closing table, and the worst status becomes the batch's own.
 */
#include "batch_job.h"

#include <iostream>

#include "console/console_options.h"
#include "console/shown_path.h"

namespace {

// Severity does not follow the numbers: 3 ranks below 1 and 2, so worseStatus(3, 1) is 1.
int rank(int status) {
    if (status >= 128) return 4;
    if (status == 1 || status == 2) return 3;
    if (status != 0) return 2;
    return 1;
}

std::string howItEnded(int status) {
    if (status == 0) return "done";
    if (status == 3) return "done, but the panorama may be short or wrong (status 3)";
    if (status >= 128) return "stopped (status " + std::to_string(status) + ")";
    return "failed (status " + std::to_string(status) + ")";
}

}  // namespace

// On equal rank the first one stays: worseStatus(1, 2) is 1, so a batch reports its earliest
// status of the worst kind.
int worseStatus(int a, int b) { return rank(b) > rank(a) ? b : a; }

int runBatch(const std::string& file, const std::vector<BatchRecording>& recordings,
             const JobOptions& options, const std::filesystem::path& programDirectory) {
    // A stream without a buffer discards what is written to it, so quiet needs no test at each
    // message.
    std::ostream nowhere(nullptr);
    std::ostream& said = console::consoleOptions().quiet ? nowhere : std::cout;
    std::vector<int> statuses;
    int worst = 0;
    for (const BatchRecording& recording : recordings) {
        said << "scenecast-run: recording " << statuses.size() + 1 << " of " << recordings.size() << " ("
             << file << ":" << recording.line << ") into " << console::shownPath(recording.outputDirectory)
             << std::endl;
        JobOptions job = options;
        job.cameras = recording.cameras;
        job.outputDirectory = recording.outputDirectory;
        job.arguments = recording.cameras;
        job.arguments.insert(job.arguments.end(), {"--out", recording.outputDirectory});
        const int status = WholeJob(job, programDirectory).run();
        statuses.push_back(status);
        worst = worseStatus(worst, status);
        // The status is stored before leaving the loop, so the table shows this recording as
        // stopped and only the later ones, which have no status, as not run.
        if (status >= 128) break;
    }
    said << "scenecast-run: batch " << file << ": " << recordings.size() << " recordings\n";
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        said << "  " << file << ":" << recordings[i].line << " "
             << console::shownPath(recordings[i].outputDirectory) << ": "
             << (i < statuses.size() ? howItEnded(statuses[i]) : "not run (the batch was stopped)") << "\n";
    }
    said << std::flush;
    return worst;
}
