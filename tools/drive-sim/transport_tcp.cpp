// Modbus TCP transport: a listening socket on the loopback address and one poll() loop over
// all clients, each with its own input and output buffers, so that a client that sends half a
// request, stops reading or waits for a late reply holds up no other. Requests are framed here
// (MBAP length) rather than by modbus_receive, whose select() cannot take descriptors from
// FD_SETSIZE on; the one libmodbus context only builds replies (see ReplyShaper).
#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "reply_shaper.h"
#include "sim_protocol.h"
#include "stop_signal.h"
#include "transport.h"

namespace drive_sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMbapLength = 7;  // transaction, protocol, length, unit id
constexpr size_t kMaxPduLength = 253;
constexpr size_t kMaxQueuedOutput = 64 * 1024;  // a client that never reads is dropped
constexpr int kAcceptPauseMs = 50;
constexpr int kAcceptBatch = 64;  // after an accept error that a retry would only repeat

struct Pending {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
};

struct Client {
    int fd = -1;
    int id = 0;
    int requests = 0;
    std::vector<uint8_t> in;
    std::deque<Pending> out;  // in request order: a late reply keeps those after it waiting
    size_t sent = 0;          // of out.front()
    size_t queued = 0;
    bool gone = false;
};

int BoundPort(int socket) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    return ntohs(addr.sin_port);
}

int OpenSpare() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

class TcpServer {
  public:
    TcpServer(Simulator& sim, RequestLog& log, modbus_t* ctx, int listener)
        : sim_(sim), log_(log), ctx_(ctx), listener_(listener), spare_(OpenSpare()) {}
    ~TcpServer() {
        for (auto& c : clients_) close(c->fd);
        if (spare_ >= 0) close(spare_);
    }

    void Run() {
        std::vector<pollfd> fds;
        for (;;) {
            const auto now = Clock::now();
            const bool listening = now >= accept_again_;
            fds.assign(1, pollfd{listening ? listener_ : -1, POLLIN, 0});
            int timeout = listening ? -1 : MsUntil(accept_again_, now);
            for (const auto& c : clients_) {
                short events = POLLIN;
                if (!c->out.empty()) {
                    if (c->out.front().due <= now)
                        events |= POLLOUT;
                    else
                        timeout = Earliest(timeout, MsUntil(c->out.front().due, now));
                }
                fds.push_back(pollfd{c->fd, events, 0});
            }
            if (WaitForEvents(fds.data(), fds.size(), timeout) < 0) return;

            for (size_t i = 0; i < clients_.size(); ++i) {
                Client& c = *clients_[i];
                const short ready = fds[i + 1].revents;
                if (ready & (POLLIN | POLLHUP | POLLERR)) Receive(c);
                if (!c.gone) Send(c);
            }
            clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                          [&](const std::unique_ptr<Client>& c) {
                                              if (!c->gone) return false;
                                              close(c->fd);
                                              log_.Line(logline::Disconnect(c->id));
                                              return true;
                                          }),
                           clients_.end());
            if (fds[0].revents & POLLIN) AcceptBatch();
        }
    }

  private:
    static int MsUntil(Clock::time_point t, Clock::time_point now) {
        if (t <= now) return 0;
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(t - now).count());
    }
    static int Earliest(int a, int b) { return a < 0 ? b : std::min(a, b); }

    // A batch per wake-up: the backlog empties fast, and the clients connected are served
    // between batches while many arrive at once.
    void AcceptBatch() {
        for (int i = 0; i < kAcceptBatch; ++i)
            if (!Accept()) return;
    }

    // False when there is nothing more to accept now.
    bool Accept() {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            auto c = std::make_unique<Client>();
            c->fd = fd;
            c->id = next_id_++;
            log_.Line(logline::Connect(c->id));
            clients_.push_back(std::move(c));
            return true;
        }
        if (errno == EMFILE || errno == ENFILE) {
            // No descriptor left: the waiting connection would keep the listener readable and
            // the loop spinning. The spare descriptor makes room to take it and close it.
            if (spare_ >= 0) {
                close(spare_);
                const int refused = accept(listener_, nullptr, nullptr);
                if (refused >= 0) {
                    log_.Line(logline::RefuseFileLimit());
                    close(refused);
                }
                spare_ = OpenSpare();
            }
            if (spare_ >= 0) return true;
            accept_again_ = Clock::now() + std::chrono::milliseconds(kAcceptPauseMs);
            return false;
        }
        if (errno == ECONNABORTED || errno == EINTR) return true;
        if (errno != EAGAIN)
            accept_again_ = Clock::now() + std::chrono::milliseconds(kAcceptPauseMs);
        return false;
    }

    void Receive(Client& c) {
        uint8_t buf[4096];
        const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            c.gone = true;
            return;
        }
        if (n > 0) c.in.insert(c.in.end(), buf, buf + n);
        size_t at = 0;
        while (!c.gone && c.in.size() - at >= kMbapLength) {
            const uint8_t* adu = c.in.data() + at;
            const size_t length = static_cast<size_t>(adu[4] << 8 | adu[5]);  // unit id + PDU
            if (length < 2 || length > kMaxPduLength + 1) {
                c.gone = true;  // not Modbus TCP: no frame boundary can be found again
                return;
            }
            const size_t total = 6 + length;
            if (c.in.size() - at < total) break;
            Request(c, adu, static_cast<int>(total));
            at += total;
        }
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<long>(at));
    }

    void Request(Client& c, const uint8_t* adu, int length) {
        Outgoing reply;
        const Outcome outcome =
            shaper_.Handle(sim_, ctx_, -1, adu, length, c.id, ++c.requests, false, log_, reply);
        if (outcome == Outcome::kDrop) {
            c.gone = true;
            return;
        }
        if (reply.bytes.empty()) return;
        c.queued += reply.bytes.size();
        if (c.queued > kMaxQueuedOutput) {
            c.gone = true;
            return;
        }
        c.out.push_back(Pending{Clock::now() + std::chrono::milliseconds(reply.delay_ms),
                                std::move(reply.bytes)});
    }

    void Send(Client& c) {
        while (!c.out.empty() && c.out.front().due <= Clock::now()) {
            Pending& p = c.out.front();
            const ssize_t n = send(c.fd, p.bytes.data() + c.sent, p.bytes.size() - c.sent,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR) c.gone = true;
                return;
            }
            c.sent += static_cast<size_t>(n);
            if (c.sent < p.bytes.size()) return;
            c.queued -= p.bytes.size();
            c.sent = 0;
            c.out.pop_front();
        }
    }

    Simulator& sim_;
    RequestLog& log_;
    modbus_t* ctx_;
    int listener_;
    int spare_;
    ReplyShaper shaper_;
    std::vector<std::unique_ptr<Client>> clients_;
    int next_id_ = 1;
    Clock::time_point accept_again_{};
};

}  // namespace

int RunTcp(const Options& options, Simulator& sim, RequestLog& log) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", options.tcp_port);
    if (!ctx) {
        std::fprintf(stderr, "drive-sim: cannot create the Modbus TCP context\n");
        return kExitSetup;
    }
    const int listener = modbus_tcp_listen(ctx, 1024);
    if (listener < 0) {
        std::fprintf(stderr, "drive-sim: cannot listen on 127.0.0.1 port %d: %s\n",
                     options.tcp_port, modbus_strerror(errno));
        modbus_free(ctx);
        return kExitSetup;
    }
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    log.Line(logline::ListenTcp(BoundPort(listener)));
    {
        TcpServer server(sim, log, ctx, listener);
        server.Run();
    }
    close(listener);
    modbus_set_socket(ctx, -1);
    modbus_free(ctx);
    return kExitOk;
}

}  // namespace drive_sim
