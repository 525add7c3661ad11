// Between the core and the wire: the bytes that modbus_reply sends are caught, so that a
// transport can send them changed (the line faults) or later (a late reply) without waiting.
#pragma once

#include <modbus.h>

#include <cstdint>
#include <vector>

#include "request_log.h"
#include "simulator.h"

namespace drive_sim {

// A reply as it goes out: its bytes, after `delay_ms`.
struct Outgoing {
    std::vector<uint8_t> bytes;
    int delay_ms = 0;
};

class ReplyShaper {
  public:
    // Throws std::runtime_error when the catching socket pair cannot be made.
    ReplyShaper();
    ~ReplyShaper();
    ReplyShaper(const ReplyShaper&) = delete;
    ReplyShaper& operator=(const ReplyShaper&) = delete;

    // Hands one request to the core with `ctx` sending into the catch, then points `ctx` at
    // `wire` again. `out` receives the reply as the line fault drawn shapes it (empty: no
    // reply); the fault's log line is written once the bytes are known.
    Outcome Handle(Simulator& sim, modbus_t* ctx, int wire, const uint8_t* req, int length,
                   int client, int request_number, bool rtu, RequestLog& log, Outgoing& out);

  private:
    int catch_ = -1;  // modbus_reply writes here
    int take_ = -1;   // and the bytes are read back here
};

// Writes all of `bytes` to a blocking or non-blocking descriptor, waiting for room; false
// when the descriptor fails or a stop is requested.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes);

}  // namespace drive_sim
