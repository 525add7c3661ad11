/*
 * Turns command-line fault specs into ModbusFault and RecordFault rules and matches them against
 * requests and boot frames during a run. The parsers split a spec at commas and read the leading
 * register range or frame index. They then accept only the items that the fault kind allows, and
 * each error names the whole flag. Match and MatchRecord walk the rules in order and use up
 * budgets as rules fire. ApplyLineFault rewrites reply bytes for the faults that act on the line.
 */
#include "fault_table.h"

#include <algorithm>

#include "parse_number.h"

namespace drive_sim {
namespace {

// Upper bound for times, every, at and frame indexes.
constexpr long kMaxTimes = 1000000;

// Always yields at least one part: empty text gives one empty part, and "a,,b" gives "a", "", "b",
// so callers may use parts[0].
std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(sep);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// "key=value" with a number value in [min, max].
bool KeyNumber(std::string_view part, std::string_view key, long min, long max, int& out) {
    // The key must be followed directly by '=': "times" alone or "timesx=1" fails, while "ms=250"
    // passes "250" to ParseNumber for the range check.
    if (part.size() <= key.size() || part.substr(0, key.size()) != key || part[key.size()] != '=')
        return false;
    return ParseNumber(part.substr(key.size() + 1), min, max, out);
}

}  // namespace

std::string_view FaultName(ModbusFaultKind kind) {
    switch (kind) {
        case ModbusFaultKind::kNoReply: return fault::kNoReply;
        case ModbusFaultKind::kException: return fault::kException;
        case ModbusFaultKind::kDelay: return fault::kDelay;
        case ModbusFaultKind::kCutShort: return fault::kCutShort;
        case ModbusFaultKind::kNoiseBefore: return fault::kNoiseBefore;
        case ModbusFaultKind::kNoiseAfter: return fault::kNoiseAfter;
        case ModbusFaultKind::kRepeat: return fault::kRepeat;
        case ModbusFaultKind::kOtherSlave: return fault::kOtherSlave;
    }
    // Reached only for a value outside the enum, and gives an empty name.
    return {};
}

std::string_view FaultName(RecordFaultKind kind) {
    switch (kind) {
        case RecordFaultKind::kRefuse: return fault::kRecordRefuse;
        case RecordFaultKind::kShort: return fault::kRecordShort;
        case RecordFaultKind::kSurplus: return fault::kRecordSurplus;
        case RecordFaultKind::kSilent: return fault::kRecordSilent;
        case RecordFaultKind::kLate: return fault::kRecordLate;
        case RecordFaultKind::kVanish: return fault::kRecordVanish;
    }
    return {};
}

bool ParseModbusFault(ModbusFaultKind kind, std::string_view spec, ModbusFault& out,
                      std::string& error) {
    const std::string what = "--" + std::string(FaultName(kind)) + " " + std::string(spec);
    ModbusFault f;
    f.kind = kind;
    const auto parts = Split(spec, ',');
    // "40" gives first = last = 40, because range.back() is range[0]; "10-20" gives 10 and 20. A
    // last below first and "1-2-3" are refused.
    const auto range = Split(parts[0], '-');
    if (range.size() > 2 || !ParseNumber(range[0], 0, 65535, f.first) ||
        !ParseNumber(range.back(), f.first, 65535, f.last)) {
        error = what + ": expected REG or FIRST-LAST (0..65535)";
        return false;
    }
    bool have_ms = false;
    // Each later item sets one field, and a repeated item overwrites the earlier one. The empty
    // branches rely on KeyNumber having stored the value, and the kind tests allow bytes, slave,
    // code and ms only for the faults that use them.
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string_view p = parts[i];
        int times = 0;
        if (p == "read") {
            f.access = Access::kRead;
        } else if (p == "write") {
            f.access = Access::kWrite;
        } else if (KeyNumber(p, "times", 1, kMaxTimes, times)) {
            f.budget = Budget(times);
        } else if (KeyNumber(p, "every", 1, kMaxTimes, f.every) ||
                   KeyNumber(p, "at", 1, kMaxTimes, f.at)) {
        } else if ((kind == ModbusFaultKind::kCutShort || kind == ModbusFaultKind::kNoiseBefore ||
                    kind == ModbusFaultKind::kNoiseAfter) &&
                   KeyNumber(p, "bytes", 1, 255, f.bytes)) {
        } else if (kind == ModbusFaultKind::kOtherSlave && KeyNumber(p, "slave", 0, 255, f.slave)) {
        } else if (kind == ModbusFaultKind::kException && KeyNumber(p, "code", 1, 255, f.code)) {
        } else if (kind == ModbusFaultKind::kDelay && KeyNumber(p, "ms", 0, 600000, f.delay_ms)) {
            // ms=0 is allowed, so a flag, not the value, records that ms was given.
            have_ms = true;
        } else {
            error = what + ": unknown or bad item '" + std::string(p) + "'";
            return false;
        }
    }
    if (kind == ModbusFaultKind::kDelay && !have_ms) {
        error = what + ": needs ms=MILLISECONDS";
        return false;
    }
    // Noise needs a count, so an absent bytes= gets the default; cut short keeps 0, which
    // ApplyLineFault reads as half the reply.
    if ((kind == ModbusFaultKind::kNoiseBefore || kind == ModbusFaultKind::kNoiseAfter) &&
        f.bytes == 0)
        f.bytes = kDefaultNoiseBytes;
    out = f;
    return true;
}

bool ParseRecordFault(RecordFaultKind kind, std::string_view spec, RecordFault& out,
                      std::string& error) {
    const std::string what = "--" + std::string(FaultName(kind)) + " " + std::string(spec);
    RecordFault f;
    f.kind = kind;
    const auto parts = Split(spec, ',');
    if (!ParseNumber(parts[0], 0, kMaxTimes, f.index)) {
        error = what + ": expected a frame index from 0";
        return false;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        int times = 0;
        if (KeyNumber(parts[i], "times", 1, kMaxTimes, times)) {
            f.budget = Budget(times);
        } else if (kind == RecordFaultKind::kSurplus &&
                   KeyNumber(parts[i], "bytes", 1, 64, f.surplus_bytes)) {
        } else if (kind == RecordFaultKind::kLate &&
                   KeyNumber(parts[i], "ms", 1, 600000, f.late_ms)) {
        } else {
            error = what + ": unknown or bad item '" + std::string(parts[i]) + "'";
            return false;
        }
    }
    out = f;
    return true;
}

bool ParseFlagTimes(const char* text, Budget& out, std::string& error) {
    if (!text) {
        out = Budget::Unlimited();
        return true;
    }
    int times = 0;
    // For example, --erase-refuse=2 gives a budget of two firings.
    if (!ParseNumber(text, 1, kMaxTimes, times)) {
        error = std::string("bad TIMES '") + text + "'";
        return false;
    }
    out = Budget(times);
    return true;
}

const ModbusFault* FaultTable::Match(bool write, int start, int count, int& hit_reg) {
    ModbusFault* chosen = nullptr;
    for (ModbusFault& f : modbus_) {
        // A kAny rule passes both kinds; a read skips write-only rules and a write skips read-only
        // ones.
        if (f.access == (write ? Access::kRead : Access::kWrite)) continue;
        // The overlap of request and rule: a read of 10 registers from 5 against a rule 8-20 gives
        // lo 8 and hi 14, so hit_reg is 8.
        const int lo = std::max(start, f.first);
        const int hi = std::min(start + count - 1, f.last);
        if (lo > hi) continue;
        // every rule that covers the request counts it, so that at= and every= count the
        // requests themselves, whichever rule fires
        ++f.seen;
        // After one rule is chosen, later covering rules still count the request but cannot fire.
        // The budget is taken last, so a request passed over by at= or every= uses no firing;
        // every=3 fires on seen 3, 6, 9.
        if (chosen || (f.at && f.seen != f.at) || (f.every && f.seen % f.every != 0) ||
            !f.budget.Take())
            continue;
        hit_reg = lo;
        chosen = &f;
    }
    return chosen;
}

std::vector<uint8_t> ApplyLineFault(const std::vector<uint8_t>& reply, const LineFault& fault,
                                    bool rtu) {
    std::vector<uint8_t> out = reply;
    switch (fault.kind) {
        case ModbusFaultKind::kCutShort: {
            // A 9-byte reply with bytes=0 drops 4 and sends 5; at least one byte stays, so
            // bytes=255 on it sends 1.
            const size_t drop =
                fault.bytes > 0 ? static_cast<size_t>(fault.bytes) : reply.size() / 2;
            out.resize(reply.size() - std::min(drop, reply.size() - 1));
            break;
        }
        case ModbusFaultKind::kNoiseBefore:
            out.insert(out.begin(), static_cast<size_t>(fault.bytes), kNoiseByte);
            break;
        case ModbusFaultKind::kNoiseAfter:
            out.insert(out.end(), static_cast<size_t>(fault.bytes), kNoiseByte);
            break;
        // The same reply goes out twice, back to back.
        case ModbusFaultKind::kRepeat: out.insert(out.end(), reply.begin(), reply.end()); break;
        case ModbusFaultKind::kOtherSlave: {
            // RTU: the address leads the frame and the CRC follows it; TCP: the unit id
            const size_t at = rtu ? 0 : 6;
            if (out.size() <= at) break;
            // With slave -1 the reply names its own address plus one, and the byte wraps 255 to 0.
            out[at] = static_cast<uint8_t>(fault.slave >= 0 ? fault.slave : out[at] + 1);
            // The CRC is redone over all but the last two bytes, stored low byte first, so only
            // the address is wrong.
            if (rtu && out.size() >= 4) {
                const uint16_t crc = Crc16(out.data(), out.size() - 2);
                out[out.size() - 2] = crc & 0xFF;
                out[out.size() - 1] = crc >> 8;
            }
            break;
        }
        // Delay and the drive-side kinds leave the bytes as they are.
        default: break;
    }
    return out;
}

const RecordFault* FaultTable::MatchRecord(int index) {
    for (RecordFault& f : records_)
        if (f.index == index && f.budget.Take()) return &f;
    return nullptr;
}

}  // namespace drive_sim
