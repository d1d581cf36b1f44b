#include "common/run_result.h"

#include "common/stop_request.h"

int exitStatusOf(RunResult result, int stopSignal) {
    switch (result) {
        case RunResult::finished:
            return 0;
        case RunResult::incomplete:
        case RunResult::stoppedByOperator:
            return 3;
        case RunResult::shortened:
            return 4;
        case RunResult::stoppedBySignal:
            return 128 + stopSignal;
        case RunResult::failed:
            break;
    }
    return 1;
}

int exitStatusOf(RunResult result) { return exitStatusOf(result, StopRequest::signal()); }
