#pragma once

// The legacy two-argument pan writer: a 240x180 window, no converter run, and pan files read from fixed
// absolute names. Returns 0 when the input was read to its end, -1 when the input cannot be opened, is
// smaller than the window, or the output cannot be opened.
int writeClippedVideo(char* stitchedVideoURL, char* outputVideoURL);
