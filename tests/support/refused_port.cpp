/*
 * Binds a loopback TCP socket to port 0 so the system picks a free port, reads the chosen port
 * back with getsockname, and never listens; the destructor closes the socket and frees the port.
 */
#include "support/refused_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qd57::test {

RefusedPort::RefusedPort() {
    // No SO_REUSEADDR: with it, another socket that sets it too could bind the same port.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        const std::string error = std::strerror(errno);
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot bind a loopback port: " + error);
    }
    // sin_port is in network byte order.
    port_ = ntohs(a.sin_port);
}

RefusedPort::~RefusedPort() { ::close(fd_); }

}  // namespace qd57::test
