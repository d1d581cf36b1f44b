// Which camera's sound a whole job's MP4 files get.
#include "run/sound_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound_clips.h"
#include "temp_directory.h"

namespace {

// Cameras are counted from 1, both in the request and in the answer. A request of 0 leaves the
// choice open, and an answer of 0 means no camera.
TEST(SoundChoice, TheCameraAskedForElseTheFirstWithSoundElseNone) {
    testsupport::TempDirectory clips;
    const testsupport::Beep beep;
    ASSERT_TRUE(testsupport::writeCameraClip(clips.file("silent.mp4"), 1, 25, nullptr));
    ASSERT_TRUE(testsupport::writeCameraClip(clips.file("sound.mp4"), 1, 25, &beep));
    testsupport::writeTextFile(clips.file("words.mp4"), "no video, no sound");
    // The second file is plain text: it is passed over when the choice is open and an error when
    // asked for. The last two entries are the same clip, so answering 3 rather than 4 shows that
    // the first one with sound wins.
    const std::vector<std::filesystem::path> cameras = {clips.file("silent.mp4"), clips.file("words.mp4"),
                                                        clips.file("sound.mp4"), clips.file("sound.mp4")};
    struct Case {
        std::string name;
        std::vector<std::filesystem::path> cameras;
        int audioFrom;
        int camera;
        std::string error;  // a part of it
    };
    const std::vector<Case> cases = {
        {"the first camera with sound", cameras, 0, 3, ""},
        {"the camera asked for", cameras, 4, 4, ""},
        {"no camera with sound", {cameras[0], cameras[1]}, 0, 0, ""},
        {"asked for one without sound", cameras, 1, 0,
         "--audio-from 1: the camera video \"" + clips.file("silent.mp4") +
             "\" has no sound it can give (no sound track)"},
        {"asked for one that is no video", cameras, 2, 0, clips.file("words.mp4")},
        {"asked for one past the last", cameras, 5, 0, "--audio-from 5: there are only 4 cameras"},
    };
    for (const Case& c : cases) {
        const SoundChoice choice = chooseSound(c.cameras, c.audioFrom);
        EXPECT_EQ(choice.camera, c.camera) << c.name;
        // An expected empty error needs its own exact comparison, since find("") succeeds in any
        // string and would let an unexpected message pass.
        if (c.error.empty())
            EXPECT_EQ(choice.error, "") << c.name;
        else
            EXPECT_NE(choice.error.find(c.error), std::string::npos) << c.name << ": " << choice.error;
    }
}

}  // namespace
