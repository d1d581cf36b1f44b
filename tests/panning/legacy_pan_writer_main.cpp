// Runs the legacy two-argument pan writer on INPUT OUTPUT; exit status 0 when it returned 0, else 1.
#include <iostream>

#include "writeClippedVideo.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cout << "Usage: legacy-pan-writer INPUT_VIDEO OUTPUT_VIDEO" << std::endl;
        return 2;
    }
    return writeClippedVideo(argv[1], argv[2]) == 0 ? 0 : 1;
}
