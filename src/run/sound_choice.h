#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Which camera's sound goes with the job's MP4 files: the one asked for (--audio-from N), else the first
// camera that has any.
struct SoundChoice {
    int camera = 0;     // 1 for the first camera; 0 for none
    std::string error;  // why the camera asked for cannot give the sound; empty otherwise
};

// audioFrom 0 takes the first camera with sound (none: camera 0, no error).
SoundChoice chooseSound(const std::vector<std::filesystem::path>& cameras, int audioFrom);

// scenecast-share's arguments for converting video into output with the chosen camera's sound, which
// starts offsetFrames frames into that camera.
std::vector<std::string> shareArguments(const std::string& video, const std::string& output,
                                        const std::vector<std::filesystem::path>& cameras,
                                        const SoundChoice& sound, int offsetFrames);
