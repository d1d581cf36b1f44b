#pragma once

// A stop asked for by SIGINT (Ctrl-C) or SIGTERM. The handler only records the signal; each program looks
// at it between frames, finishes what it has written and ends with the signal's status. The handler is
// installed for one signal only: a second Ctrl-C ends the program at once, as the user expects when the
// first one seems to do nothing.
namespace stop_request {

// Installs the handlers for SIGINT and SIGTERM. Call once, at program start, before any thread starts.
void install();
bool requested();
// The signal that asked for the stop, 0 while none did.
int signalNumber();
// "SIGINT" or "SIGTERM" (or "signal N"), for the line that says the run was stopped.
const char* signalName();
// The conventional status of a program stopped by the signal: 128 + its number (130 and 143).
int exitStatus();

}  // namespace stop_request
