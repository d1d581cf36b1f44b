/*
 * Counts SIGINT and SIGTERM in process-wide atomics that the constructor zeroes before installing
 * the handler, the static readers load, and the destructor leaves as they are.
 */
#include "signal_relay.h"

#include <atomic>

namespace {

// Lock-free, so that the handler may store into them.
std::atomic<int> signalsReceived{0};
std::atomic<int> firstSignal{0};
std::atomic<int> latestSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int number) {
    int none = 0;
    // Stores only while the value is still 0: SIGINT then SIGTERM keeps SIGINT here.
    firstSignal.compare_exchange_strong(none, number);
    latestSignal = number;
    // Counted last, so whoever sees the new count also finds both numbers set.
    ++signalsReceived;
}

}  // namespace

SignalRelay::SignalRelay() {
    signalsReceived = 0;
    firstSignal = 0;
    latestSignal = 0;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
}

SignalRelay::~SignalRelay() {
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
}

int SignalRelay::received() { return signalsReceived.load(); }
int SignalRelay::first() { return firstSignal.load(); }
int SignalRelay::latest() { return latestSignal.load(); }
