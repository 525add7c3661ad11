// A raw Modbus TCP connection to the simulator on the loopback address, for tests that look at
// the bytes themselves or hold more connections than select() could watch.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace qd57::test {

class RawTcp {
  public:
    // Connects to 127.0.0.1:port; check ok().
    explicit RawTcp(int port);
    ~RawTcp();
    RawTcp(RawTcp&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RawTcp(const RawTcp&) = delete;
    RawTcp& operator=(const RawTcp&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Sends all bytes; false on an error.
    bool write(std::span<const uint8_t> bytes);
    // Reads until `count` bytes have arrived, the peer has closed or `timeout` has passed.
    std::vector<uint8_t> read(size_t count, std::chrono::milliseconds timeout);
    // True when the peer has closed the connection (an end of file within `timeout`).
    bool closedByPeer(std::chrono::milliseconds timeout);
    // True when bytes are waiting to be read now.
    bool readable();

  private:
    int fd_ = -1;
};

// The function 03 request for `count` registers from `start`, as Modbus TCP frames it.
std::vector<uint8_t> TcpReadRequest(uint16_t transaction, uint8_t unit, uint16_t start,
                                    uint16_t count);

}  // namespace qd57::test
