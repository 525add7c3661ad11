#include "line_quiet.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace qd57 {

long DiscardUntilQuiet(int fd, double firstQuietSeconds, double quietSeconds, double limitSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto span = [](double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    const auto start = Clock::now();
    const auto limit = start + span(limitSeconds);
    auto quietAt = start + span(firstQuietSeconds);
    long discarded = 0;
    for (;;) {
        const auto now = Clock::now();
        if (now >= limit) return discarded;
        const auto end = quietAt < limit ? quietAt : limit;
        // Looked at even when the silence is already over: what is waiting arrived after it began.
        // poll counts in milliseconds: round up, so that a short silence is never cut short
        const auto left =
            now < end ? std::chrono::duration_cast<std::chrono::microseconds>(end - now).count()
                      : 0;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>((left + 999) / 1000));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (ready == 0) {
            if (now >= end) return discarded;
            continue;
        }
        if (p.revents & (POLLERR | POLLNVAL)) return -1;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return -1;
        }
        if (n == 0) return -1;  // the peer closed its end
        discarded += n;
        quietAt = Clock::now() + span(quietSeconds);
    }
}

}  // namespace qd57
