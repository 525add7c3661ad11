/*
 * Opens a device non-blocking and raw, and builds waiting writes and reads on poll: write retries
 * until every byte is out, read gathers bytes until it has `count` or the deadline passes.
 */
#include "support/raw_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qd57::test {

RawSerial::RawSerial(const std::string& device) {
    // O_NOCTTY keeps the device from becoming the controlling terminal; with O_NONBLOCK a full or
    // empty device returns EAGAIN instead of blocking.
    fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (fd_ < 0 || tcgetattr(fd_, &tio) != 0) {
        const std::string reason = std::strerror(errno);
        if (fd_ >= 0) close(fd_);
        throw std::runtime_error("cannot open " + device + ": " + reason);
    }
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
}

RawSerial::~RawSerial() { close(fd_); }

void RawSerial::write(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("serial write: ") + std::strerror(errno));
        }
    }
}

std::vector<uint8_t> RawSerial::read(size_t count, std::chrono::milliseconds timeout) {
    std::vector<uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count) {
        // The poll wait shrinks with the time left: with a 500 ms timeout and 300 ms gone, it
        // waits at most 200 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        uint8_t buf[256];
        // Never asks for more than is still missing, so at most `count` bytes are returned.
        const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - out.size()));
        if (n > 0) out.insert(out.end(), buf, buf + n);
    }
    return out;
}

}  // namespace qd57::test
