// Modbus TCP transport: a listening socket on the loopback address and one libmodbus context
// whose socket is switched to the client that has a request.
#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "sim_protocol.h"
#include "stop_signal.h"
#include "transport.h"

namespace drive_sim {
namespace {

struct Client {
    int fd;
    int id;
    int requests;
};

int BoundPort(int socket) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    return ntohs(addr.sin_port);
}

}  // namespace

int RunTcp(const Options& options, Simulator& sim, RequestLog& log) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", options.tcp_port);
    if (!ctx) {
        std::fprintf(stderr, "drive-sim: cannot create the Modbus TCP context\n");
        return kExitSetup;
    }
    const int listener = modbus_tcp_listen(ctx, 8);
    if (listener < 0) {
        std::fprintf(stderr, "drive-sim: cannot listen on 127.0.0.1 port %d: %s\n",
                     options.tcp_port, modbus_strerror(errno));
        modbus_free(ctx);
        return kExitSetup;
    }
    log.Line(logline::ListenTcp(BoundPort(listener)));

    std::vector<Client> clients;
    int next_id = 1;
    uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign(1, pollfd{listener, POLLIN, 0});
        for (const Client& c : clients) fds.push_back(pollfd{c.fd, POLLIN, 0});
        if (WaitForEvents(fds.data(), fds.size(), -1) < 0) break;

        // Backwards, so that closing a client keeps the indexes of those before it.
        for (size_t i = clients.size(); i-- > 0;) {
            if (!fds[i + 1].revents) continue;
            Client& c = clients[i];
            modbus_set_socket(ctx, c.fd);
            const int length = modbus_receive(ctx, req);
            const bool close_it =
                length <= 0 || sim.Handle(ctx, req, length, c.id, ++c.requests) == Outcome::kDrop;
            if (close_it) {
                close(c.fd);
                log.Line(logline::Disconnect(c.id));
                clients.erase(clients.begin() + static_cast<long>(i));
            }
        }
        if (fds[0].revents & POLLIN) {
            int s = listener;
            const int fd = modbus_tcp_accept(ctx, &s);
            if (fd >= 0) {
                clients.push_back(Client{fd, next_id++, 0});
                log.Line(logline::Connect(clients.back().id));
            }
        }
    }
    for (const Client& c : clients) close(c.fd);
    close(listener);
    modbus_set_socket(ctx, -1);
    modbus_free(ctx);
    return kExitOk;
}

}  // namespace drive_sim
