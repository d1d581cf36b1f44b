#pragma once

#include <string>

// What the converter is told about the video it plans for, through its environment, so that its command
// line stays the tracker file name alone.
struct ConverterInputs {
    double fps = 0;
    int panoramaWidth = 0;
    int panoramaHeight = 0;
    std::string runId;  // written by the converter into both pan files, so the stage can tell they are new
    int outputWidth = 0;
    int outputHeight = 0;
    bool upscale = false;  // whether the window may be narrower than the output
};

struct ConverterResult {
    bool succeeded = false;
    // When it did not: what happened, as the end of a sentence ("exited with status 1").
    std::string failure;
    bool stopped = false;  // by a SIGINT or SIGTERM of ours, passed on to it
};

// Runs `python SCRIPT TRACKER` as a child process without a shell, so that no character of the tracker file
// name can change the command, with SCENECAST_FPS, SCENECAST_PANORAMA_SIZE, SCENECAST_PAN_RUN_ID,
// SCENECAST_OUTPUT_SIZE and SCENECAST_UPSCALE (0 or 1) set from inputs, and waits for it. It runs in a
// process group of its own; a stop request of this process (StopRequest) is passed on to it, and it is
// stopped (SIGTERM, then SIGKILL) when it takes longer than a minute and a millisecond per tracker line,
// or the seconds in SCENECAST_CONVERTER_SECONDS.
ConverterResult runPanConverter(const std::string& script, const std::string& trackerFileName,
                                const ConverterInputs& inputs);

// A run id unique to this process and moment.
std::string newPanRunId();
