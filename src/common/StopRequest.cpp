#include "common/StopRequest.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace stop_request {
namespace {

constexpr int kSignalStatusBase = 128;
// Lock-free, so the handler may store into it.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void record(int signal) { receivedSignal.store(signal); }

void installFor(int signal) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = record;
    sigemptyset(&action.sa_mask);
    // SA_RESTART keeps the video libraries' reads and writes going; SA_RESETHAND makes a second signal
    // take its default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(signal, &action, nullptr);
}

}  // namespace

void install() {
    installFor(SIGINT);
    installFor(SIGTERM);
}

bool requested() { return receivedSignal.load() != 0; }

int signalNumber() { return receivedSignal.load(); }

const char* signalName() {
    switch (receivedSignal.load()) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "a signal";
    }
}

int exitStatus() { return kSignalStatusBase + receivedSignal.load(); }

}  // namespace stop_request
