/*
 * Lets SIGTERM and SIGINT be handled only inside ppoll. InstallStopSignals must run first: it
 * blocks both signals and keeps the previous mask minus them in g_wait_mask. WaitForEvents hands
 * that mask to ppoll, so the handler runs only during a wait. The handler sets g_stop, which the
 * wait checks before and after each ppoll.
 */
#include "stop_signal.h"

#include <cerrno>
#include <csignal>
#include <ctime>

namespace drive_sim {
namespace {

volatile sig_atomic_t g_stop = 0;
sigset_t g_wait_mask;  // the mask during a wait: the two signals let through

void OnStopSignal(int) { g_stop = 1; }

}  // namespace

void InstallStopSignals() {
    sigset_t stop_set;
    sigemptyset(&stop_set);
    sigaddset(&stop_set, SIGTERM);
    sigaddset(&stop_set, SIGINT);
    // The old mask is saved, so signals that were already blocked stay blocked during waits too.
    sigprocmask(SIG_BLOCK, &stop_set, &g_wait_mask);
    sigdelset(&g_wait_mask, SIGTERM);
    sigdelset(&g_wait_mask, SIGINT);

    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return g_stop != 0; }

int WaitForEvents(pollfd* fds, nfds_t count, int timeout_ms) {
    // For example, 2500 ms becomes {2 s, 500000000 ns}; a negative timeout passes no timespec at
    // all, so ppoll waits without limit.
    const timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    for (;;) {
        if (g_stop) return -1;
        const int rc = ppoll(fds, count, timeout_ms < 0 ? nullptr : &ts, &g_wait_mask);
        // An EINTR from a signal that is not a stop restarts ppoll with the full timeout again.
        if (rc >= 0 || errno != EINTR) return g_stop ? -1 : rc;
    }
}

bool SleepUnlessStopped(int ms) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The deadline is in milliseconds, and the loop re-waits for what is left if the wait returns
    // early. False also comes from a ppoll error.
    const long long deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + ms;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
        if (left <= 0) return true;
        if (WaitForEvents(nullptr, 0, static_cast<int>(left)) < 0) return false;
    }
}

}  // namespace drive_sim
