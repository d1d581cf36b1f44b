#pragma once
// States the level of the MPEG-4 Visual stream in an AVI file that OpenCV's video writer made. The writer
// cannot be told a level, so FFmpeg's encoder behind it states level 1 (a 176x144 picture) for any size.
// The level is one byte of the visual object sequence header that starts every key frame; it is set in
// place once the file is closed, and no other byte of the file changes, so the pictures stay the same.
#include <string>

// Sets the level (1 to 15) in every sequence header of the video chunks of the AVI at path, keeping the
// profile. Returns the number of headers set (0 for a file in another container, which is left alone), or
// -1 with the reason in error when the file cannot be read or written or its chunks are damaged.
int signalMpeg4LevelInAvi(const std::string& path, int level, std::string& error);
