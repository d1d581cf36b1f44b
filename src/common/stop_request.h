#pragma once
// SIGINT (Ctrl-C) and SIGTERM ask a run to stop rather than end the process: every program looks at the
// request between frames, writes and finishes what it has (a playable video, whole lines), says how much it
// wrote and ends with the signal's status. A second signal of either kind ends the process at once, as the
// signal would without us, for a user whose first Ctrl-C seems to do nothing.
#include <csignal>

class StopRequest {
  public:
    // Catches SIGINT and SIGTERM for the life of this object; the previous handlers come back afterwards.
    // Construct it before any thread starts.
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // The signal that asked to stop, 0 while none has.
    static int signal();
    static bool requested() { return signal() != 0; }
    // "SIGINT" or "SIGTERM", for the line that says the run was stopped.
    static const char* signalName();
    // The exit status a program stopped by the signal reports: 128 + its number (130 for SIGINT, 143 for
    // SIGTERM).
    static int exitStatus() { return 128 + signal(); }

  private:
    struct sigaction previousInterrupt {};
    struct sigaction previousTerminate {};
};
