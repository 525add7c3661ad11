// The faults a run of the simulator injects, as given on the command line, and their lookup
// per request (Modbus) or per frame (boot loader). Rules are tried in command-line order; the
// first one that matches and still may fire wins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim_protocol.h"

namespace drive_sim {

// How often a fault may still fire.
class Budget {
  public:
    Budget() = default;  // off
    explicit Budget(int times) : left_(times) {}
    static Budget Unlimited() { return Budget(-1); }

    bool armed() const { return left_ != 0; }
    // True when the fault fires now; uses one of a limited number of firings.
    bool Take() {
        if (left_ == 0) return false;
        if (left_ > 0) --left_;
        return true;
    }

  private:
    int left_ = 0;  // -1: without limit
};

enum class Access { kAny, kRead, kWrite };
// The first three are the drive's doing; the others happen on the line, to the reply's bytes,
// and are carried out by the transport (see LineFault).
enum class ModbusFaultKind {
    kNoReply,
    kException,
    kDelay,
    kCutShort,
    kNoiseBefore,
    kNoiseAfter,
    kRepeat,
    kOtherSlave,
};

// --KIND REG[-LAST][,read|,write][,times=N][,every=K][,at=N][,code=C][,ms=M][,bytes=B][,slave=S]
// Of the requests the rule covers (counted from 1), `every` picks every K-th and `at` only
// the N-th; `times` limits the firings.
struct ModbusFault {
    ModbusFaultKind kind = ModbusFaultKind::kNoReply;
    int first = 0;
    int last = 0;
    Access access = Access::kAny;
    int code = kExDefaultInjected;  // exception only
    int delay_ms = 0;               // delay only
    int bytes = 0;                  // cut short: bytes left off (0: half); noise: how many
    int slave = -1;                 // other slave: the address the reply names (-1: ours + 1)
    int every = 0;
    int at = 0;
    int seen = 0;  // requests covered so far
    Budget budget = Budget::Unlimited();
};

// What the transport does to the bytes of a reply, as the line would.
struct LineFault {
    ModbusFaultKind kind = ModbusFaultKind::kDelay;
    int reg = 0;  // the first register of the request that the rule covers
    int delay_ms = 0;
    int bytes = 0;
    int slave = -1;
};

// The bytes to send for `reply` (a whole RTU frame with its CRC, or a TCP ADU) under `fault`.
// A delay leaves them as they are: the transport sends them late.
std::vector<uint8_t> ApplyLineFault(const std::vector<uint8_t>& reply, const LineFault& fault,
                                    bool rtu);

enum class RecordFaultKind { kRefuse, kShort, kSurplus, kSilent, kLate, kVanish };

// --record-refuse / --record-short / --record-surplus / --record-silent / --record-late /
// --record-vanish K[,times=N][,bytes=B][,ms=M]
struct RecordFault {
    RecordFaultKind kind = RecordFaultKind::kRefuse;
    int index = 0;          // frame index within a boot session, from 0
    int surplus_bytes = 1;  // surplus only
    int late_ms = 3000;     // late only
    Budget budget = Budget::Unlimited();
};

struct BootFaults {
    Budget no_handshake;
    Budget wrong_echo;
    Budget erase_refuse;
    Budget erase_timeout;
    int erase_delay_ms = 0;
};

// Each parser returns false and sets `error` when the text does not fit its form.
bool ParseModbusFault(ModbusFaultKind kind, std::string_view spec, ModbusFault& out,
                      std::string& error);
bool ParseRecordFault(RecordFaultKind kind, std::string_view spec, RecordFault& out,
                      std::string& error);
// TIMES of a flag such as --erase-refuse[=TIMES]; null text: without limit.
bool ParseFlagTimes(const char* text, Budget& out, std::string& error);

std::string_view FaultName(ModbusFaultKind kind);
std::string_view FaultName(RecordFaultKind kind);

class FaultTable {
  public:
    FaultTable(std::vector<ModbusFault> modbus, std::vector<RecordFault> records)
        : modbus_(std::move(modbus)), records_(std::move(records)) {}

    // The first rule that covers a register of the request (a read of `count` registers from
    // `start`, or a write of register `start` with count 1) and may still fire; the firing is
    // used. `hit_reg` receives the first register of the request that the rule covers.
    // Null when no fault applies.
    const ModbusFault* Match(bool write, int start, int count, int& hit_reg);
    // The fault for frame `index` of a boot session, its firing used; null when none.
    const RecordFault* MatchRecord(int index);

  private:
    std::vector<ModbusFault> modbus_;
    std::vector<RecordFault> records_;
};

}  // namespace drive_sim
