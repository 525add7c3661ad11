/*
 * Relays bytes between two pty pairs at the pace of a serial line. The constructor opens the two
 * inner ends and starts a thread that runs relay until the destructor sets stop_ and joins it; the
 * thread then closes both descriptors. Each turn of the relay loop reads what either side has
 * written, stamps every byte with the time a real line would finish delivering it, and writes the
 * bytes whose time has passed to the other side. byteUs_ is set before the thread starts, and
 * stop_ is the only state the two threads share after that.
 */
#include "paced_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <stdexcept>

namespace bench {

using Clock = std::chrono::steady_clock;

namespace {

// Non-blocking, so the read loop in take ends as soon as nothing is left; raw mode, so the
// terminal layer neither echoes nor rewrites any byte.
int OpenRaw(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + device);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// One direction of the line: bytes with the time they finish arriving at the far end.
struct Direction {
    // wireFree is when the line finishes the last byte taken; later bytes queue behind it.
    int from, to;
    std::deque<std::pair<unsigned char, Clock::time_point>> inFlight;
    Clock::time_point wireFree{};

    void take(Clock::duration byteTime) {
        unsigned char buf[512];
        for (;;) {
            const ssize_t n = ::read(from, buf, sizeof buf);
            if (n <= 0) return;
            const auto now = Clock::now();
            for (ssize_t i = 0; i < n; ++i) {
                // A byte starts at the later of now and wireFree. At 38400 baud 8N1 a byte takes
                // about 260 µs, so three bytes read at once arrive at +260, +521 and +781 µs.
                wireFree = std::max(wireFree, now) + byteTime;
                inFlight.emplace_back(buf[i], wireFree);
            }
        }
    }
    void deliver() {
        const auto now = Clock::now();
        unsigned char buf[512];
        size_t n = 0;
        // At most 512 bytes per call; the rest are written on the next turn of the loop.
        while (!inFlight.empty() && inFlight.front().second <= now && n < sizeof buf) {
            buf[n++] = inFlight.front().first;
            inFlight.pop_front();
        }
        if (n > 0 && ::write(to, buf, n) != static_cast<ssize_t>(n))
            throw std::runtime_error("paced line: short write");
    }
};

}  // namespace

PacedLine::PacedLine(int baud, int bitsPerByte) : byteUs_(1e6 * bitsPerByte / baud) {
    // These are the ends opposite masterEnd and driveEnd, so the thread sits in the middle of both
    // pairs.
    const int a = OpenRaw(master_.b()), b = OpenRaw(drive_.a());
    thread_ = std::thread([this, a, b] {
        relay(a, b);
        ::close(a);
        ::close(b);
    });
}

PacedLine::~PacedLine() {
    stop_ = true;
    thread_.join();
}

void PacedLine::relay(int fromMaster, int fromDrive) {
    const auto byteTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::micro>(byteUs_));
    Direction toDrive{fromMaster, fromDrive, {}, {}}, toMaster{fromDrive, fromMaster, {}, {}};
    while (!stop_) {
        pollfd fds[2] = {{fromMaster, POLLIN, 0}, {fromDrive, POLLIN, 0}};
        // wake for new bytes, for the next byte due, and now and then to see the stop flag
        int timeoutMs = 20;
        // With bytes in flight, poll must not block past their due time; the capped sleep below
        // does the waiting.
        for (const Direction* d : {&toDrive, &toMaster})
            if (!d->inFlight.empty()) timeoutMs = 0;
        ::poll(fds, 2, timeoutMs);
        toDrive.take(byteTime);
        toMaster.take(byteTime);
        toDrive.deliver();
        toMaster.deliver();
        if (!toDrive.inFlight.empty() || !toMaster.inFlight.empty()) {
            auto next = Clock::time_point::max();
            for (const Direction* d : {&toDrive, &toMaster})
                if (!d->inFlight.empty()) next = std::min(next, d->inFlight.front().second);
            // short waits are slept off to the microsecond; the bytes due are then written
            const auto now = Clock::now();
            // The sleep is capped at 200 µs so bytes that arrive meanwhile are taken without much
            // delay.
            if (next > now)
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(next - now, std::chrono::microseconds(200)));
        }
    }
}

}  // namespace bench
