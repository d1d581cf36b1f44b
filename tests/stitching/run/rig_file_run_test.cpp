// Rig files: a run composed with a saved rig gives the frames of the run that saved it, and a rig that does
// not fit the videos, or is not a sound rig file, is refused with one line before any work.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "photo_windows.h"
#include "stitch_program.h"
#include "temp_directory.h"
#include "video_frames.h"

namespace {

using testsupport::readTextFile;
using testsupport::TempDirectory;
using testsupport::writeTextFile;

// The start offsets 0,1,0 cost one of these, so a panorama has five frames.
constexpr int kFrames = 6;

// Each camera's clip: its window of the photograph, a little brighter on every frame.
std::vector<std::string> writeClips(const TempDirectory& directory, const PhotoWindowsOptions& options,
                                    const std::string& prefix) {
    const PhotoWindows windows(options);
    std::vector<std::string> paths;
    for (int camera = 0; camera < options.windows; ++camera) {
        const std::string path = directory.file(prefix + std::to_string(camera) + ".avi");
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 5, options.window, true);
        for (int k = 0; k < kFrames; ++k) {
            // Brightness rises by 2 a frame, up to 10 on the last, which tells the frames apart: a
            // start offset lost on the way would change the panorama's pixels.
            cv::Mat frame = windows.views[camera] + cv::Scalar::all(2 * k);
            writer << frame;
        }
        paths.push_back(path);
    }
    return paths;
}

// Takes the arguments by value, so the caller's list stays as it was; the videos go last, after
// the options.
std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& videos) {
    arguments.insert(arguments.end(), videos.begin(), videos.end());
    return arguments;
}

// The run that saves the rig is made once for the suite and only read by the tests, while each
// test has a work directory of its own, so what a reused run writes cannot mix with the saved
// results.
class RigFile : public ::testing::Test {
  protected:
    // The saving run's success is not checked here; each test asserts its exit status first, as
    // none of them means anything without the rig.
    static void SetUpTestSuite() {
        clips = new TempDirectory;
        saving = new TempDirectory;
        PhotoWindowsOptions options;
        options.window = cv::Size(320, 180);
        options.shift = 225;
        videos = writeClips(*clips, options, "camera");
        // A composition below full resolution, cropped borders and a start offset: all of it has to come
        // back.
        writeTextFile(saving->file("stitching.ini"),
                      "RedoStitching = 0\nPanoramaMaxWidth = 600\nCropBorders = 1\n");
        // Runs inside saving, so the program finds stitching.ini there and leaves rig.json, the
        // seam masks and the panorama beside it for the tests to read.
        saved = new StitchRun(
            runStitchProgram(saving->path(), with({"--save-rig", "rig.json", "--offsets", "0,1,0"}, videos)));
    }
    static void TearDownTestSuite() {
        delete saved;
        delete saving;
        delete clips;
    }
    // No stitching.ini is written to work, so the width limit and the cropping have to come from
    // the rig.
    StitchRun stitchWithRig(const std::string& rig, const std::vector<std::string>& inputs) {
        return runStitchProgram(work.path(), with({"--rig", rig}, inputs));
    }

    static TempDirectory* clips;
    static TempDirectory* saving;
    static std::vector<std::string> videos;
    static StitchRun* saved;
    TempDirectory work;
};
TempDirectory* RigFile::clips = nullptr;
TempDirectory* RigFile::saving = nullptr;
std::vector<std::string> RigFile::videos;
StitchRun* RigFile::saved = nullptr;

}  // namespace

TEST_F(RigFile, ARunWithTheSavedRigGivesTheSameFramesWithoutCalibrating) {
    ASSERT_EQ(saved->exitStatus, 0) << saved->output << saved->errors;
    // Seam masks are numbered from 1, one file for each camera, so this is the last of three.
    ASSERT_TRUE(std::filesystem::exists(saving->file("rig.json.seam-3.png")));
    const StitchRun reused = stitchWithRig(saving->file("rig.json"), videos);
    ASSERT_EQ(reused.exitStatus, 0) << reused.output << reused.errors;
    EXPECT_NE(reused.errors.find("no calibration"), std::string::npos) << reused.errors;

    const std::vector<cv::Mat> first = testsupport::readAllFrames(saving->file("stitchedVideo.mpeg"));
    const std::vector<cv::Mat> again = testsupport::readAllFrames(work.file("stitchedVideo.mpeg"));
    ASSERT_EQ(first.size(), static_cast<size_t>(kFrames - 1));
    EXPECT_LE(first[0].cols, 600);
    ASSERT_EQ(again.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k) {
        // Sizes are settled first, since cv::norm throws on images of different sizes; a largest
        // difference of 0 then means equality in every pixel.
        ASSERT_EQ(again[k].size(), first[k].size());
        EXPECT_EQ(cv::norm(first[k], again[k], cv::NORM_INF), 0) << "frame " << k;
    }
    // The cameras lie where they lay; the offsets are now the rig's own, no longer found.
    const auto placement = [](const std::string& layout) {
        // Without the word startOffsets, find gives npos and the whole text is compared.
        return layout.substr(0, layout.find("startOffsets"));
    };
    EXPECT_EQ(placement(readTextFile(work.file("stitchedVideo.layout.json"))),
              placement(readTextFile(saving->file("stitchedVideo.layout.json"))));
}

TEST_F(RigFile, VideosOfOtherCamerasAreRefused) {
    ASSERT_EQ(saved->exitStatus, 0) << saved->output << saved->errors;
    // The number of windows is left at its default, as for the saved rig, so the camera count fits
    // and the frame size alone is at odds.
    PhotoWindowsOptions larger;
    larger.window = cv::Size(352, 192);
    larger.shift = 240;
    const std::vector<std::string> otherSize = writeClips(work, larger, "large");
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"two of three cameras", {videos[0], videos[1]}, "the rig holds 3 cameras, but 2 videos are given"},
        {"another frame size", otherSize,
         "video #1 has 352x192 frames, but the rig's camera for it had 320x180"},
    };
    for (const Case& c : cases) {
        const StitchRun run = stitchWithRig(saving->file("rig.json"), c.inputs);
        EXPECT_EQ(run.exitStatus, 1) << c.name;
        EXPECT_NE(run.errors.find("does not fit these videos: " + std::string(c.line)), std::string::npos)
            << c.name << ": " << run.errors;
        EXPECT_FALSE(std::filesystem::exists(work.file("stitchedVideo.mpeg"))) << c.name;
    }
}

TEST_F(RigFile, ADamagedOrForeignRigFileIsRefusedWithOneLine) {
    ASSERT_EQ(saved->exitStatus, 0) << saved->output << saved->errors;
    const std::string header = readTextFile(saving->file("rig.json"));
    const std::string mask = readTextFile(saving->file("rig.json.seam-2.png"));
    // Changes the first occurrence only, so a single camera loses its focal. If the text is not in
    // the saved header, replace throws std::out_of_range, and a case cannot quietly run with an
    // undamaged rig.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = header;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string header;
        std::string secondMask;  // written as the second camera's seam mask
        const char* fault;
    };
    // Each case spoils either the header or the second mask and leaves the other as saved, so the
    // fault reported can be traced to that one. The last case writes an empty mask file rather
    // than leaving it out.
    const std::vector<Case> cases = {
        {"empty", "", mask, "not complete JSON"},
        {"text", "Some notes about the rig.\n", mask, "not complete JSON"},
        {"cut short", header.substr(0, header.size() / 2), mask, "not complete JSON"},
        {"other JSON", "{\"cameras\": []}\n", mask, "not a rig file"},
        {"a later version", replaced("\"version\": 1", "\"version\": 7"), mask, "of version 7"},
        {"a camera without focal", replaced("\"focal\"", "\"focus\""), mask, "\"focal\" is missing"},
        {"an unknown projection", replaced("\"paniniA2B1\"", "\"teapot\""), mask, "projection \"teapot\""},
        {"a mask cut short", header, mask.substr(0, mask.size() / 2), "seam-2.png cannot be read"},
        {"no mask", header, "", "seam-2.png cannot be read"},
    };
    for (const Case& c : cases) {
        writeTextFile(work.file("rig.json"), c.header);
        // The other two masks are the saved ones in every case. From the second case on the copies
        // are already there, and copy_file would throw without overwrite_existing.
        for (const char* other : {"rig.json.seam-1.png", "rig.json.seam-3.png"})
            std::filesystem::copy_file(saving->file(other), work.file(other),
                                       std::filesystem::copy_options::overwrite_existing);
        writeTextFile(work.file("rig.json.seam-2.png"), c.secondMask);
        const StitchRun run = stitchWithRig(work.file("rig.json"), videos);
        EXPECT_EQ(run.exitStatus, 1) << c.name << ": " << run.errors;
        EXPECT_NE(run.errors.find("The rig file " + work.file("rig.json") + " cannot be used: "),
                  std::string::npos)
            << c.name << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.fault), std::string::npos) << c.name << ": " << run.errors;
    }
    // One check after the loop covers all cases, as they share work and nothing removes a panorama
    // between them.
    EXPECT_FALSE(std::filesystem::exists(work.file("stitchedVideo.mpeg")));
}
