#pragma once
// SIGINT and SIGTERM ask a run to stop rather than end the process: what is composed is still written, in
// order, and the output file is finished, so an interrupted stitch leaves a playable prefix. A second signal
// of either kind ends the process at once, as the signal would without us.
#include <csignal>

class StopRequest {
  public:
    // Catches SIGINT and SIGTERM for the life of this object; the previous handlers come back afterwards.
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // The signal that asked to stop, 0 while none has.
    static int signal();
    static bool requested() { return signal() != 0; }
    // The exit status a program stopped by the signal reports: 128 + its number (130 for SIGINT, 143 for
    // SIGTERM).
    static int exitStatus() { return 128 + signal(); }

  private:
    struct sigaction previousInterrupt {};
    struct sigaction previousTerminate {};
};
