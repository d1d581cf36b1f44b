// scenecast-pictures DIR: the pictures of a finished job, made again from the files in its directory.
#include <filesystem>
#include <iostream>
#include <string>

#include "cli/command_line.h"
#include "pictures/job_pictures.h"
#include "run/run_manifest.h"

int main(int argc, char** argv) {
    cli::CommandLine commandLine(
        "scenecast-pictures",
        "Makes preview.png, path.png and contact.png in DIR from the files a scenecast-run "
        "left there\n(stitchedVideo.mpeg with its layout, tracking_output.txt, panDataPointsOut.yaml, "
        "outputVideo.avi).");
    std::string directory;
    commandLine.app().add_option("DIR", directory, "The output directory of a run")->required();
    commandLine.app().footer(
        "Exit status: 0 all three made in full, 1 a picture could not be made or lacks a part (the message "
        "says why), "
        "2 wrong arguments.");
    if (auto status = commandLine.parse(argc, argv)) return *status;

    // The job's record says whether its window could be narrower than the output; without one, it could not.
    std::string unused;
    const auto record =
        outputs::readManifest(std::filesystem::path(directory) / outputs::kManifestFile, unused);
    const pictures::PicturesMade made = pictures::makeJobPictures(directory, record && record->panUpscale);
    if (!commandLine.consoleOptions().quiet) {
        for (const std::string& path : made.written) std::cout << path << std::endl;
    }
    for (const std::string& problem : made.problems)
        std::cerr << "scenecast-pictures: " << problem << std::endl;
    return made.problems.empty() ? 0 : 1;
}
