// Clean stop on SIGTERM and SIGINT. The two signals stay blocked except while the simulator
// waits in WaitForEvents, so a stop is seen at the next wait and never in the middle of a reply.
#pragma once

#include <poll.h>

namespace drive_sim {

// Blocks SIGTERM and SIGINT, installs their handler and ignores SIGPIPE.
void InstallStopSignals();

// True once SIGTERM or SIGINT has arrived.
bool StopRequested();

// Waits until one of `fds` is ready (revents set), `timeout_ms` passes (-1: no limit) or a stop
// is requested. Returns the number of ready descriptors, 0 on a time-out, -1 on a stop or an
// error of poll.
int WaitForEvents(pollfd* fds, nfds_t count, int timeout_ms);

// Waits `ms` milliseconds unless a stop is requested first. Returns false on a stop.
bool SleepUnlessStopped(int ms);

}  // namespace drive_sim
