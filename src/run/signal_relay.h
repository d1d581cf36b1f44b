#pragma once

#include <csignal>

// SIGINT and SIGTERM, caught for a job that runs its stages as child processes: every signal that arrives
// is counted, so that the job can pass each one on to the stage running at the time, wait for that stage
// to end and then stop itself. Unlike a stage's own stop request, a second signal does not end the job at
// once: it is passed on as well (the stage then ends at once), and the job still waits for the stage, so
// no stage is ever left running on its own.
class SignalRelay {
  public:
    // Catches both signals for the life of this object; the previous handlers come back afterwards.
    SignalRelay();
    ~SignalRelay();
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;

    // How many signals have arrived so far.
    static int received();
    // The first one that arrived (it decides the exit status), 0 while none has.
    static int first();
    // The latest one, which is what a stage is sent next.
    static int latest();

  private:
    struct sigaction previousInterrupt {};
    struct sigaction previousTerminate {};
};
