// A loopback TCP port that refuses every connection for as long as this object lives: bound
// and never listening, so that no other program can take it meanwhile and a connect to it is
// answered at once with a reset.
#pragma once

namespace qd57::test {

class RefusedPort {
  public:
    // Throws std::runtime_error when no port can be bound.
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace qd57::test
