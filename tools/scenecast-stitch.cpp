// scenecast-stitch VIDEO1 VIDEO2 [...]: stitches the videos, in panorama order, into stitchedVideo.mpeg in
// the working directory, with the settings of ./stitching.ini. Exit status 0 on success, 1 on failure,
// 2 on wrong arguments.
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "stitching/stitching.h"

int main(int argc, char** argv) {
    cli::CommandLine commandLine("scenecast-stitch",
                                 "Stitches two or more side-by-side camera videos, in the order given, into "
                                 "stitchedVideo.mpeg in the working directory, with the settings of "
                                 "./stitching.ini (defaults when it is missing).");
    std::vector<std::string> videos;
    commandLine.app()
        .add_option("VIDEO", videos, "Camera videos, left to right")
        ->required()
        ->expected(2, -1);
    commandLine.app().footer(
        "Exit status: 0 done, 1 an input or the output cannot be opened or the videos "
        "cannot be stitched, 2 wrong arguments.");
    if (auto status = commandLine.parse(argc, argv)) return *status;

    std::vector<char*> stageArguments{argv[0]};
    for (std::string& video : videos) stageArguments.push_back(video.data());
    return stitch(static_cast<int>(stageArguments.size()), stageArguments.data()) == 0 ? 0 : 1;
}
