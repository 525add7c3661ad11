// One end of a serial link opened raw (no line discipline), for tests that speak a byte
// protocol themselves, such as the boot loader's.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qd57::test {

class RawSerial {
  public:
    // Opens `device` read-write in raw mode. Throws std::runtime_error when it cannot.
    explicit RawSerial(const std::string& device);
    ~RawSerial();
    RawSerial(const RawSerial&) = delete;
    RawSerial& operator=(const RawSerial&) = delete;

    // Writes all bytes. Throws std::runtime_error on an error.
    void write(std::span<const uint8_t> bytes);
    // Reads until `count` bytes have arrived or `timeout` has passed; returns what arrived.
    std::vector<uint8_t> read(size_t count, std::chrono::milliseconds timeout);

  private:
    int fd_ = -1;
};

}  // namespace qd57::test
