// Constants shared by the drive simulator and its users (tests, scripts): the register bank's
// size, the exit codes, the fault kinds and the exact form of every line the simulator writes
// to standard output and to its records file. A test builds the line it expects with the same
// function the simulator uses to write it, so the two cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace drive_sim {

// ---- Register bank --------------------------------------------------------------------------
inline constexpr int kRegisterCount = 300;     // holding registers 0..299
inline constexpr int kMaxRegisterCount = 600;  // --registers: a drive with more of them
inline constexpr int kParamFileEntries = 600;  // a parameter file: 600 little-endian u16
inline constexpr int kParamFileBytes = 2 * kParamFileEntries;
inline constexpr int kRegEnterBoot = 92;  // write 1 (RTU): enter the boot loader
inline constexpr int kRegModelCode = 93;
inline constexpr int kRegFwVersion = 94;

// ---- Exit codes -----------------------------------------------------------------------------
inline constexpr int kExitOk = 0;     // ended by SIGTERM/SIGINT, or --help
inline constexpr int kExitSetup = 1;  // cannot listen, open the device, read a file
inline constexpr int kExitUsage = 2;  // bad command line

// ---- Modbus exception codes the simulator sends -----------------------------------------------
inline constexpr int kExIllegalFunction = 1;
inline constexpr int kExIllegalDataAddress = 2;
inline constexpr int kExIllegalDataValue = 3;
inline constexpr int kExDefaultInjected = 4;  // --exception without code=: server device failure

// ---- Fault kinds: the option name without "--" and the word after "FAULT " in the log -------
namespace fault {
inline constexpr std::string_view kNoReply = "no-reply";
inline constexpr std::string_view kException = "exception";
inline constexpr std::string_view kDelay = "delay";
inline constexpr std::string_view kCutShort = "cut-short";
inline constexpr std::string_view kNoiseBefore = "noise-before";
inline constexpr std::string_view kNoiseAfter = "noise-after";
inline constexpr std::string_view kRepeat = "repeat";
inline constexpr std::string_view kOtherSlave = "other-slave";
inline constexpr std::string_view kDrop = "drop";  // option --drop-after
inline constexpr std::string_view kBootNoHandshake = "boot-no-handshake";
inline constexpr std::string_view kBootWrongEcho = "boot-wrong-echo";
inline constexpr std::string_view kEraseRefuse = "erase-refuse";
inline constexpr std::string_view kEraseTimeout = "erase-timeout";
inline constexpr std::string_view kRecordRefuse = "record-refuse";
inline constexpr std::string_view kRecordShort = "record-short";
inline constexpr std::string_view kRecordSurplus = "record-surplus";
inline constexpr std::string_view kRecordSilent = "record-silent";
inline constexpr std::string_view kRecordLate = "record-late";
inline constexpr std::string_view kRecordVanish = "record-vanish";
}  // namespace fault

// ---- Line faults ------------------------------------------------------------------------------
inline constexpr int kDefaultNoiseBytes = 5;
inline constexpr uint8_t kNoiseByte = 0x00;  // a line held low for a moment

// ---- Boot-loader wire details -----------------------------------------------------------------
inline constexpr int kOddByteWaitMs = 30;        // wait for the odd data byte after 4 + 2*wc bytes
inline constexpr int kFrameByteTimeoutMs = 500;  // the rest of a frame must follow this fast
inline constexpr uint8_t kEraseOk = 0;
inline constexpr uint8_t kEraseRefused = 1;
inline constexpr uint8_t kRecordOk = 0;
inline constexpr uint8_t kRecordRefused = 1;
inline constexpr uint8_t kSurplusByte = 0xEE;  // what --record-surplus appends
inline constexpr int kRecordTypeEof = 0x01;

// CRC-16/MODBUS (init 0xFFFF, reflected polynomial 0xA001); low byte goes first on the wire.
inline uint16_t Crc16(const uint8_t* data, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// The 8-byte function 06 request "register 92 := 1" that switches a drive into its boot loader.
inline std::array<uint8_t, 8> BootHandshake(int slave) {
    std::array<uint8_t, 8> f{static_cast<uint8_t>(slave), 0x06, 0x00, kRegEnterBoot, 0x00, 0x01};
    const uint16_t crc = Crc16(f.data(), 6);
    f[6] = crc & 0xFF;
    f[7] = crc >> 8;
    return f;
}

// ---- Log lines (standard output, one line per event, flushed at once) ------------------------
namespace logline {
namespace detail {
template <typename... Args>
std::string Format(const char* fmt, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}
}  // namespace detail

// First line: where the simulator listens.
inline std::string ListenTcp(int port) { return detail::Format("LISTEN tcp 127.0.0.1 %d", port); }
inline std::string ListenRtu(const std::string& device) { return "LISTEN rtu " + device; }
// TCP connections, numbered from 1 in the order they were accepted.
inline std::string Connect(int client) { return detail::Format("CONNECT client=%d", client); }
inline std::string Disconnect(int client) { return detail::Format("DISCONNECT client=%d", client); }

// One line per request, written before it is answered.
inline std::string Read(int slave, int start, int count) {
    return detail::Format("READ slave=%d start=%d count=%d", slave, start, count);
}
inline std::string Write(int slave, int reg, int value) {
    return detail::Format("WRITE slave=%d reg=%d value=%d", slave, reg, value);
}
// Any other function code.
inline std::string Request(int slave, int function) {
    return detail::Format("REQUEST slave=%d function=%d", slave, function);
}
// A request for another slave address: not answered.
inline std::string Ignore(int slave, int function) {
    return detail::Format("IGNORE slave=%d function=%d", slave, function);
}
// A request the drive refuses by the protocol (unknown function, address or count out of range).
inline std::string Exception(int code) { return detail::Format("EXCEPTION code=%d", code); }

// An injected fault, after the line of the request or frame it hits.
inline std::string Fault(std::string_view kind, const std::string& detail = {}) {
    std::string line = "FAULT ";
    line += kind;
    if (!detail.empty()) line += " " + detail;
    return line;
}
inline std::string FaultNoReply(int reg) {
    return Fault(fault::kNoReply, detail::Format("reg=%d", reg));
}
inline std::string FaultException(int reg, int code) {
    return Fault(fault::kException, detail::Format("reg=%d code=%d", reg, code));
}
inline std::string FaultDelay(int reg, int ms) {
    return Fault(fault::kDelay, detail::Format("reg=%d ms=%d", reg, ms));
}
// A fault on the line, written by the transport once the reply has gone: how many bytes went
// out in all, and for another slave the address the reply named.
inline std::string FaultLine(std::string_view kind, int reg, int sent) {
    return Fault(kind, detail::Format("reg=%d sent=%d", reg, sent));
}
inline std::string FaultOtherSlave(int reg, int slave) {
    return Fault(fault::kOtherSlave, detail::Format("reg=%d slave=%d", reg, slave));
}
// TCP: a connection refused because the simulator has no descriptor left for it.
inline std::string RefuseFileLimit() { return "REFUSE file-limit"; }
inline std::string FaultDrop(int client, int after) {
    return Fault(fault::kDrop, detail::Format("client=%d after=%d", client, after));
}
inline std::string FaultRecord(std::string_view kind, int index) {
    return Fault(kind, detail::Format("index=%d", index));
}

// Boot loader (RTU only).
inline std::string BootEnter(int slave) { return detail::Format("BOOT enter slave=%d", slave); }
inline std::string BootEnd(int frames) { return detail::Format("BOOT end frames=%d", frames); }
inline std::string BootDiscard(int bytes) { return detail::Format("BOOT discard bytes=%d", bytes); }
inline std::string Erase(int mask) { return detail::Format("ERASE mask=0x%02X", mask); }
inline std::string Record(int index, int type, int address, int count) {
    return detail::Format("RECORD index=%d type=%02X addr=%04X count=%d", index, type, address,
                          count);
}
}  // namespace logline

// ---- Records file (--records FILE): one line per frame as it arrives, flushed ----------------
// "TT AAAA DATA": type and address in upper-case hex, then the data bytes as upper-case hex
// without blanks; a frame without data ends after the address ("01 0000").
inline std::string RecordFileLine(int type, int address, const uint8_t* data, size_t count) {
    std::string line = logline::detail::Format("%02X %04X", type, address);
    if (count > 0) {
        line += ' ';
        for (size_t i = 0; i < count; ++i) line += logline::detail::Format("%02X", data[i]);
    }
    return line;
}

}  // namespace drive_sim
