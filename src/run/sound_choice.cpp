/*
 * Picks the camera whose sound is used and turns that choice into converter arguments. Camera
 * numbers start at 1 and 0 means no sound, so shareArguments subtracts one to index the list and
 * must be given the same list that chooseSound searched.
 */
#include "sound_choice.h"

#include "share/sound_track.h"

SoundChoice chooseSound(const std::vector<std::filesystem::path>& cameras, int audioFrom) {
    SoundChoice choice;
    std::string reason;
    if (audioFrom > 0) {
        if (audioFrom > static_cast<int>(cameras.size())) {
            choice.error = "--audio-from " + std::to_string(audioFrom) + ": there are only " +
                           std::to_string(cameras.size()) + " cameras";
        } else if (!share::hasSound(cameras[audioFrom - 1].string(), reason)) {
            choice.error = "--audio-from " + std::to_string(audioFrom) + ": the camera video \"" +
                           cameras[audioFrom - 1].string() + "\" has no sound it can give (" + reason + ")";
        } else {
            choice.camera = audioFrom;
        }
        // A camera asked for by number never falls back to another: on an error, camera stays 0.
        return choice;
    }
    // The loop ends once camera is set: if only the second and third have sound, i = 1 gives
    // camera 2.
    for (std::size_t i = 0; i < cameras.size() && choice.camera == 0; ++i) {
        if (share::hasSound(cameras[i].string(), reason)) choice.camera = static_cast<int>(i) + 1;
    }
    return choice;
}

std::vector<std::string> shareArguments(const std::string& video, const std::string& output,
                                        const std::vector<std::filesystem::path>& cameras,
                                        const SoundChoice& sound, int offsetFrames) {
    std::vector<std::string> arguments = {video, output};
    if (sound.camera > 0) {
        arguments.insert(arguments.end(), {"--sound", cameras[sound.camera - 1].string(), "--skip",
                                           std::to_string(offsetFrames)});
    }
    return arguments;
}
