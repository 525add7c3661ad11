// The transport-neutral core: one Modbus request in, the log line, the protocol checks, the
// injected faults and the reply out. The transports own the waiting and the connections.
#pragma once

#include <modbus.h>

#include <cstdint>

#include "fault_table.h"
#include "live_drive.h"
#include "options.h"
#include "register_bank.h"
#include "request_log.h"

namespace drive_sim {

enum class Outcome {
    kAnswered,       // a reply (normal or exception) was sent
    kNotAnswered,    // no reply: another slave, a broadcast, or an injected no-reply
    kDrop,           // TCP: close the connection now (--drop-after)
    kBootHandshake,  // RTU: "register 92 := 1" for this slave; the transport answers it
};

class Simulator {
  public:
    Simulator(const Options& options, RegisterBank& bank, FaultTable& faults, RequestLog& log)
        : options_(options), bank_(bank), faults_(faults), log_(log) {}

    // Handles one request as modbus_receive gave it (`length` bytes at `req`). `client` and
    // `request_number` (from 1 on that connection) serve --drop-after; RTU passes 0 for both.
    Outcome Handle(modbus_t* ctx, const uint8_t* req, int length, int client, int request_number);

    // The line fault that the last answered request drew (a delay included), for the transport
    // to carry out on the reply's bytes; false when none. Cleared by the call.
    bool TakeLineFault(LineFault& out);

  private:
    const Options& options_;
    RegisterBank& bank_;
    FaultTable& faults_;
    RequestLog& log_;
    LiveDrive live_;
    bool line_fault_pending_ = false;
    LineFault line_fault_;
};

}  // namespace drive_sim
