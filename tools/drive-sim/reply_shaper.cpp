/*
 * Catches the bytes modbus_reply sends by pointing the context at one end of a non-blocking Unix
 * socket pair while the core answers, then reads them back from the other end. A line fault drawn
 * from the simulator afterwards delays the reply, reshapes it or leaves it as it is, and WriteAll
 * sends the result.
 */
#include "reply_shaper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "sim_protocol.h"
#include "stop_signal.h"

namespace drive_sim {

ReplyShaper::ReplyShaper() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error("cannot make the reply socket pair");
    catch_ = pair[0];
    take_ = pair[1];
}

ReplyShaper::~ReplyShaper() {
    close(catch_);
    close(take_);
}

Outcome ReplyShaper::Handle(Simulator& sim, modbus_t* ctx, int wire, const uint8_t* req, int length,
                            int client, int request_number, bool rtu, RequestLog& log,
                            Outgoing& out) {
    // The context is set back to wire right after the core answers; otherwise later replies on
    // this context would keep going into the catch.
    modbus_set_socket(ctx, catch_);
    const Outcome outcome = sim.Handle(ctx, req, length, client, request_number);
    modbus_set_socket(ctx, wire);

    out = Outgoing{};
    uint8_t buf[4096];
    for (;;) {
        // take_ is non-blocking, so the loop ends once no bytes are left (recv gives -1) or the
        // pair is closed.
        const ssize_t n = recv(take_, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.bytes.insert(out.bytes.end(), buf, buf + n);
    }
    LineFault fault;
    if (!sim.TakeLineFault(fault)) return outcome;
    if (fault.kind == ModbusFaultKind::kDelay) {
        out.delay_ms = fault.delay_ms;
        return outcome;
    }
    if (out.bytes.empty()) return outcome;  // nothing went out for the line to spoil
    out.bytes = ApplyLineFault(out.bytes, fault, rtu);
    if (fault.kind == ModbusFaultKind::kOtherSlave)
        log.Line(logline::FaultOtherSlave(fault.reg, out.bytes[rtu ? 0 : 6]));
    else
        log.Line(logline::FaultLine(FaultName(fault.kind), fault.reg,
                                    static_cast<int>(out.bytes.size())));
    return outcome;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        // EAGAIN or a zero-byte write waits for room with no timeout. A negative wait result, or
        // an error or hang-up on the descriptor, ends with false.
        pollfd p{fd, POLLOUT, 0};
        if (WaitForEvents(&p, 1, -1) < 0) return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    }
    return true;
}

}  // namespace drive_sim
