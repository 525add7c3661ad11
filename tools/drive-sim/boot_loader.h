// The drive's side of the serial boot-loader protocol, spoken on the RTU device after the
// Modbus handshake "register 92 := 1": one erase byte and its 2-byte reply, then record frames
// and their replies until the end-of-file frame.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>

#include "fault_table.h"
#include "request_log.h"

namespace drive_sim {

class BootLoader {
  public:
    // kVanish: a fault closed the device; the simulator ends.
    enum class Exit { kEndOfFile, kStop, kDeviceLost, kVanish };

    // `fd` is the open serial device; `faults` are the boot faults of the run (their budgets
    // are used up here), `table` holds the frame faults.
    BootLoader(int fd, int slave, const BootFaults& faults, FaultTable& table, RequestLog& log);

    // Answers the 8-byte handshake request at `frame` under the handshake faults. Returns true
    // when the echo went out: the device is now in its boot loader and Run may follow.
    bool AnswerHandshake(const uint8_t* frame);

    // Speaks the boot protocol from a new session (waiting for the erase byte) until the reply
    // to an end-of-file frame has gone out, a stop is requested or the device is lost. A new
    // handshake on the way starts a new session.
    Exit Run();

  private:
    enum class State { kWaitErase, kWaitRecord };

    // Reads up to `count` bytes into `buf`, bytes given back by Unread first, waiting at most
    // `timeout_ms` for each next byte (-1: no limit). Returns the bytes read, or -1 on a stop
    // or a lost device (`exit_` set).
    int ReadBytes(uint8_t* buf, int count, int timeout_ms);
    // Gives bytes back: the next ReadBytes returns them first.
    void Unread(const uint8_t* data, int count);
    bool WriteAll(const uint8_t* data, int count);
    bool IsHandshake(const uint8_t* frame) const;
    // Discards what arrived with a broken frame, and what still follows it.
    void Discard(int bytes);
    // `arrived`: when the first byte of the erase request or frame was read (--stamps).
    void HandleErase(uint8_t mask, std::chrono::steady_clock::time_point arrived);
    // Answers the frame of `n` data bytes in buf_; true for an end-of-file frame and for a
    // frame at which the device vanishes (vanished_ set).
    bool HandleRecord(int n, std::chrono::steady_clock::time_point arrived);

    int fd_;
    int slave_;
    BootFaults faults_;
    FaultTable& table_;
    RequestLog& log_;
    State state_ = State::kWaitErase;
    int frame_index_ = 0;
    Exit exit_ = Exit::kStop;
    bool vanished_ = false;
    std::deque<uint8_t> pending_;  // read ahead, not yet used
    // The longest frame: 4 header bytes, 255 words and an odd byte; room for a handshake.
    std::array<uint8_t, 4 + 2 * 255 + 1 + 8> buf_{};
};

}  // namespace drive_sim
