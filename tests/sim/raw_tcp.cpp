/*
 * Implements a blocking loopback socket for the Modbus tests. The constructor leaves fd_ at -1
 * when socket or connect fails. write, read and the poll-based checks all use that one descriptor,
 * and the destructor closes it. TcpReadRequest builds a function 03 frame byte by byte, with each
 * 16-bit field high byte first.
 */
#include "raw_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qd57::test {

RawTcp::RawTcp(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect closes the socket and resets fd_, so ok() reports false and the destructor
    // skips the close.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawTcp::~RawTcp() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawTcp::write(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE. A
        // short send loops on the rest, and EINTR is retried.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::vector<uint8_t> RawTcp::read(size_t count, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    std::vector<uint8_t> out;
    while (out.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        // A poll timeout or interruption goes round again, so the remaining time is recomputed and
        // the loop ends once it reaches zero.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        uint8_t buf[512];
        // Asks for no more than is still wanted. An end of file or error returns what has arrived
        // so far.
        const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, count - out.size()), 0);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

bool RawTcp::closedByPeer(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    uint8_t b;
    const ssize_t n = ::recv(fd_, &b, 1, MSG_PEEK);
    // MSG_PEEK leaves a waiting byte in place. Zero means an orderly close and ECONNRESET an
    // abrupt one. Data still waiting counts as open.
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

bool RawTcp::readable() {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

std::vector<uint8_t> TcpReadRequest(uint16_t transaction, uint8_t unit, uint16_t start,
                                    uint16_t count) {
    // MBAP header: transaction id, protocol id 0, length 6 (unit, function and four data bytes).
    // The PDU follows with start and count high byte first, so start 93 with count 1 ends 00 5D 00
    // 01.
    return {static_cast<uint8_t>(transaction >> 8),
            static_cast<uint8_t>(transaction & 0xFF),
            0,
            0,
            0,
            6,
            unit,
            0x03,
            static_cast<uint8_t>(start >> 8),
            static_cast<uint8_t>(start & 0xFF),
            static_cast<uint8_t>(count >> 8),
            static_cast<uint8_t>(count & 0xFF)};
}

}  // namespace qd57::test
