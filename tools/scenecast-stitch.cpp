// scenecast-stitch VIDEO1 VIDEO2 [...]: stitches the videos, in panorama order, into stitchedVideo.mpeg in
// the working directory, with the settings of ./stitching.ini. Exit status 0 on success, 1 on failure.
#include "stitching/stitching.h"

int main(int argc, char** argv) { return stitch(argc, argv) == 0 ? 0 : 1; }
