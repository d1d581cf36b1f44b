#pragma once

// How a program's run ended, whichever stage it ran, and the exit status that tells its caller. The stages
// return their own codes; each program turns its stage's code into one of these once, and exits with
// exitStatusOf.
enum class RunResult {
    finished,           // 0: every frame done
    failed,             // 1: an input or an output could not be opened, read or written
    incomplete,         // 3: the panorama was written but may be shorter than its inputs or wrong
    stoppedByOperator,  // 3: the operator ended the run from its window
    shortened,          // 4: an input ended before its container said; the output holds every frame read
    stoppedBySignal,    // 128 + the signal's number (130 for SIGINT, 143 for SIGTERM)
};

// The exit status for the result; a stop by a signal reports stopSignal.
int exitStatusOf(RunResult result, int stopSignal);
// As above, with the signal this process was stopped by (StopRequest).
int exitStatusOf(RunResult result);
