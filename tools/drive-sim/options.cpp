/*
 * Turns the command line into an Options value. ParseOptions runs getopt_long over kLongOptions
 * and fills a local Options case by case. Small lambdas send numbers, Modbus fault specs, record
 * fault specs and flag budgets to their parsers, and all of them share one ok flag and the error
 * text, so the loop stops at the first failure. Checks that need the whole line (stray words, no
 * transport, --drop-after on RTU) run after the loop, and the caller's Options is replaced only
 * when all of them passed. CheckParamFile and IsLibmodbusBaudRate are separate checks, and
 * UsageText is the help for -h and --help.
 */
#include "options.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "parse_number.h"
#include "sim_protocol.h"

namespace drive_sim {
namespace {

// Ids start at 256, above any byte value, so getopt_long's return for a long option cannot be
// taken for a short option letter such as 'h'. Each value is only compared with the val of its
// kLongOptions entry.
enum OptionId {
    kOptTcp = 256,
    kOptRtu,
    kOptBaud,
    kOptParity,
    kOptStop,
    kOptSlave,
    kOptParams,
    kOptRegisters,
    kOptSet,
    kOptRecords,
    kOptLive,
    kOptNoReply,
    kOptException,
    kOptDelay,
    kOptCutShort,
    kOptNoiseBefore,
    kOptNoiseAfter,
    kOptRepeat,
    kOptOtherSlave,
    kOptDropAfter,
    kOptBootNoHandshake,
    kOptBootWrongEcho,
    kOptEraseRefuse,
    kOptEraseTimeout,
    kOptEraseDelay,
    kOptRecordRefuse,
    kOptRecordShort,
    kOptRecordSurplus,
    kOptRecordSilent,
    kOptRecordLate,
    kOptRecordVanish,
    kOptHelp,
    kOptStamps,
};

// Every entry has a null flag pointer, so getopt_long returns its val, and the all-null entry ends
// the table. An optional_argument option takes its value only when it is attached with '='
// (--erase-refuse=2); a value in the next word is not given to it and is refused later as an
// unexpected argument.
const option kLongOptions[] = {
    {"tcp", required_argument, nullptr, kOptTcp},
    {"rtu", required_argument, nullptr, kOptRtu},
    {"baud", required_argument, nullptr, kOptBaud},
    {"parity", required_argument, nullptr, kOptParity},
    {"stop", required_argument, nullptr, kOptStop},
    {"slave", required_argument, nullptr, kOptSlave},
    {"params", required_argument, nullptr, kOptParams},
    {"registers", required_argument, nullptr, kOptRegisters},
    {"set", required_argument, nullptr, kOptSet},
    {"records", required_argument, nullptr, kOptRecords},
    {"live", no_argument, nullptr, kOptLive},
    {"no-reply", required_argument, nullptr, kOptNoReply},
    {"exception", required_argument, nullptr, kOptException},
    {"delay", required_argument, nullptr, kOptDelay},
    {"cut-short", required_argument, nullptr, kOptCutShort},
    {"noise-before", required_argument, nullptr, kOptNoiseBefore},
    {"noise-after", required_argument, nullptr, kOptNoiseAfter},
    {"repeat", required_argument, nullptr, kOptRepeat},
    {"other-slave", required_argument, nullptr, kOptOtherSlave},
    {"drop-after", required_argument, nullptr, kOptDropAfter},
    {"boot-no-handshake", optional_argument, nullptr, kOptBootNoHandshake},
    {"boot-wrong-echo", optional_argument, nullptr, kOptBootWrongEcho},
    {"erase-refuse", optional_argument, nullptr, kOptEraseRefuse},
    {"erase-timeout", optional_argument, nullptr, kOptEraseTimeout},
    {"erase-delay", required_argument, nullptr, kOptEraseDelay},
    {"record-refuse", required_argument, nullptr, kOptRecordRefuse},
    {"record-short", required_argument, nullptr, kOptRecordShort},
    {"record-surplus", required_argument, nullptr, kOptRecordSurplus},
    {"record-silent", required_argument, nullptr, kOptRecordSilent},
    {"record-late", required_argument, nullptr, kOptRecordLate},
    {"record-vanish", required_argument, nullptr, kOptRecordVanish},
    {"help", no_argument, nullptr, kOptHelp},
    {"stamps", required_argument, nullptr, kOptStamps},
    {nullptr, 0, nullptr, 0},
};

// These are the rates --baud accepts, searched by IsLibmodbusBaudRate, so their order does not
// matter. The --baud case first checks the range 1..4000000, whose top is the largest entry here,
// so the two must change together.
constexpr std::array kBaudRates = {110,     300,     600,     1200,    2400,    4800,
                                   9600,    19200,   38400,   57600,   115200,  230400,
                                   460800,  500000,  576000,  921600,  1000000, 1152000,
                                   1500000, 2500000, 3000000, 3500000, 4000000};

// Splits at the first '='. The register before it must be 0..kMaxRegisterCount-1 (0..599, whatever
// --registers says) and the value after it 0..65535. "93=5" gives (93, 5). "93" has no '=' and
// "=5" has an empty register, so both fail. In "93=5=6" the value text "5=6" is not one number, so
// it fails too. On failure out may already hold the register.
bool ParseSet(const char* text, std::pair<int, int>& out) {
    const char* eq = std::strchr(text, '=');
    return eq &&
           ParseNumber(std::string_view(text, eq - text), 0, kMaxRegisterCount - 1, out.first) &&
           ParseNumber(eq + 1, 0, 65535, out.second);
}

}  // namespace

bool IsLibmodbusBaudRate(int baud) {
    return std::find(kBaudRates.begin(), kBaudRates.end(), baud) != kBaudRates.end();
}

// The status is asked for with an error_code, so nothing throws. A path that does not exist, or
// whose status cannot be learned, gives true and leaves error untouched. A directory or device
// gives false. For a regular file, what is still tested is whether it opens for reading.
bool CheckParamFile(const std::string& path, std::string& error) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return true;
    if (!std::filesystem::is_regular_file(status)) {
        error = "--params " + path + ": not a regular file";
        return false;
    }
    // opening says more than the mode bits: root reads what they forbid
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // errno is read right after the failed open, so the message carries that open's reason, e.g.
    // the strerror text of EACCES.
    if (fd < 0) {
        error = "--params " + path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

ParseResult ParseOptions(int argc, char** argv, Options& out, std::string& error) {
    // All parsing writes into this local copy, starting from the Options defaults. out is assigned
    // only after every check has passed, so on kHelp or kError the caller's Options keeps what it
    // held.
    Options o;
    optind = 0;  // full re-initialisation of getopt, so a caller may parse more than once
    // With opterr at 0, getopt_long prints nothing itself. An unknown option or a missing required
    // value comes back as '?', and the default case writes the one-line error.
    opterr = 0;
    bool ok = true;
    // Parses optarg into dest within [min, max] and leaves dest as it was on failure. Example:
    // --stop 3 sets ok to false and error to "--stop: expected a number from 1 to 2, not '3'".
    auto number = [&](const char* name, long min, long max, int& dest) {
        if (!ParseNumber(optarg, min, max, dest)) {
            error = std::string("--") + name + ": expected a number from " + std::to_string(min) +
                    " to " + std::to_string(max) + ", not '" + optarg + "'";
            ok = false;
        }
    };
    // The fault parser sets ok and error itself. Only a fault that parsed is appended, so
    // modbus_faults keeps the command-line order.
    auto modbus_fault = [&](ModbusFaultKind kind) {
        ModbusFault f;
        ok = ParseModbusFault(kind, optarg, f, error);
        if (ok) o.modbus_faults.push_back(f);
    };
    // Works like modbus_fault, but for the frame faults, which are appended in command-line order
    // to record_faults.
    auto record_fault = [&](RecordFaultKind kind) {
        RecordFault f;
        ok = ParseRecordFault(kind, optarg, f, error);
        if (ok) o.record_faults.push_back(f);
    };
    // For the [=TIMES] options, optarg is null when no '=' value was given, and it is handed to
    // ParseFlagTimes as it is. A failure's text gets the option name in front, e.g.
    // "--erase-refuse: " followed by the parser's reason.
    auto flag = [&](std::string_view name, Budget& budget) {
        ok = ParseFlagTimes(optarg, budget, error);
        if (!ok) error = "--" + std::string(name) + ": " + error;
    };

    int c;
    // ok is tested before getopt_long, so after the first error no further word is read and error
    // keeps naming that first bad option. The short string "h" makes -h the only short option.
    while (ok && (c = getopt_long(argc, argv, "h", kLongOptions, nullptr)) != -1) {
        switch (c) {
            // --tcp and --rtu each set the transport, so the last one given decides. A bad port
            // still ends in kError even though the transport was already set.
            case kOptTcp:
                o.transport = Options::Transport::kTcp;
                number("tcp", 0, 65535, o.tcp_port);
                break;
            case kOptRtu:
                o.transport = Options::Transport::kRtu;
                o.rtu_device = optarg;
                break;
            case kOptBaud:
                // The range is checked first and membership only when it passed, so a non-number
                // is reported as one. --baud 38401 passes the range but is refused by
                // IsLibmodbusBaudRate.
                number("baud", 1, 4000000, o.baud);
                if (ok && !IsLibmodbusBaudRate(o.baud)) {
                    error = "--baud " + std::to_string(o.baud) +
                            ": not a rate libmodbus can set (it would use 9600)";
                    ok = false;
                }
                break;
            case kOptParity:
                // The length test keeps out longer words and the empty text, whose terminator
                // strchr would otherwise find in "NEO". Only upper-case N, E or O pass, so
                // --parity e is refused.
                if (std::strlen(optarg) == 1 && std::strchr("NEO", optarg[0])) {
                    o.parity = optarg[0];
                } else {
                    error = std::string("--parity: expected N, E or O, not '") + optarg + "'";
                    ok = false;
                }
                break;
            case kOptStop: number("stop", 1, 2, o.stop_bits); break;
            case kOptSlave:
                number("slave", 1, 247, o.slave);
                o.slave_given = true;
                break;
            case kOptParams: o.params_file = optarg; break;
            case kOptRegisters:
                // The range runs from kRegisterCount to kMaxRegisterCount, i.e. 300..600
                // registers.
                number("registers", kRegisterCount, kMaxRegisterCount, o.register_count);
                break;
            case kOptSet:
                // The pair is appended before it is parsed, so a failed --set leaves a partly
                // filled entry in o.sets. o is dropped with kError, so that entry never reaches
                // out.
                o.sets.emplace_back();
                if (!ParseSet(optarg, o.sets.back())) {
                    error = std::string("--set: expected REG=VALUE with REG 0..") +
                            std::to_string(kMaxRegisterCount - 1) + " and VALUE 0..65535, not '" +
                            optarg + "'";
                    ok = false;
                }
                break;
            case kOptLive: o.live = true; break;
            case kOptRecords: o.records_file = optarg; break;
            case kOptNoReply: modbus_fault(ModbusFaultKind::kNoReply); break;
            case kOptException: modbus_fault(ModbusFaultKind::kException); break;
            case kOptDelay: modbus_fault(ModbusFaultKind::kDelay); break;
            case kOptCutShort: modbus_fault(ModbusFaultKind::kCutShort); break;
            case kOptNoiseBefore: modbus_fault(ModbusFaultKind::kNoiseBefore); break;
            case kOptNoiseAfter: modbus_fault(ModbusFaultKind::kNoiseAfter); break;
            case kOptRepeat: modbus_fault(ModbusFaultKind::kRepeat); break;
            case kOptOtherSlave: modbus_fault(ModbusFaultKind::kOtherSlave); break;
            // Any given value, 0 included, turns the drop on because -1 is the off value. The RTU
            // check after the loop relies on that.
            case kOptDropAfter: number("drop-after", 0, 1000000, o.drop_after); break;
            // The fault:: names are the option names without "--", so the prefix that flag puts on
            // an error names the option as typed.
            case kOptBootNoHandshake: flag(fault::kBootNoHandshake, o.boot.no_handshake); break;
            case kOptBootWrongEcho: flag(fault::kBootWrongEcho, o.boot.wrong_echo); break;
            case kOptEraseRefuse: flag(fault::kEraseRefuse, o.boot.erase_refuse); break;
            case kOptEraseTimeout: flag(fault::kEraseTimeout, o.boot.erase_timeout); break;
            case kOptEraseDelay: number("erase-delay", 0, 600000, o.boot.erase_delay_ms); break;
            case kOptRecordRefuse: record_fault(RecordFaultKind::kRefuse); break;
            case kOptRecordShort: record_fault(RecordFaultKind::kShort); break;
            case kOptRecordSurplus: record_fault(RecordFaultKind::kSurplus); break;
            case kOptRecordSilent: record_fault(RecordFaultKind::kSilent); break;
            case kOptRecordLate: record_fault(RecordFaultKind::kLate); break;
            case kOptRecordVanish: record_fault(RecordFaultKind::kVanish); break;
            case kOptStamps: o.stamps_file = optarg; break;
            // -h and --help return kHelp at once, so later words are not checked. An earlier bad
            // option still wins: "--baud x --help" ends in kError because the loop stopped at
            // --baud.
            case 'h':
            case kOptHelp: return ParseResult::kHelp;
            default:
                // argv[optind - 1] is the word getopt_long last stepped past. For an unknown
                // option, or for a required value missing at the end, that word is the option
                // itself, e.g. "--baud" as the last word.
                error = std::string("unknown option or missing value: ") + argv[optind - 1];
                ok = false;
                break;
        }
    }
    // A word left over after the options is refused, e.g. a value written after an
    // optional_argument option without '='.
    if (ok && optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "'";
        ok = false;
    }
    if (ok && o.transport == Options::Transport::kNone) {
        error = "give --tcp PORT or --rtu DEVICE";
        ok = false;
    }
    // drop_after stays -1 unless --drop-after was given, so any value of 0 or more means the
    // option was used.
    if (ok && o.transport == Options::Transport::kRtu && o.drop_after >= 0) {
        error = "--drop-after works on TCP only";
        ok = false;
    }
    if (!ok) return ParseResult::kError;
    // out is changed only here, after the last check, so the caller sees new options only on kRun.
    out = std::move(o);
    return ParseResult::kRun;
}

// Returns a string literal with static storage. The defaults and ranges it names (38400, N, 1 stop
// bit, slave 1..247, registers 300..600) must be kept in step with the Options initializers and
// the limits in ParseOptions.
const char* UsageText() {
    return R"(Usage: drive-sim (--tcp PORT | --rtu DEVICE) [options]

A simulated QD57 drive: 300 holding registers (0..299), Modbus functions 03 (read) and 06
(write one register). Other functions get exception 1 (illegal function), addresses beyond
299 exception 2 (illegal data address), a read count outside 1..125 exception 3. On RTU, a
write of 1 to register 92 that was answered switches the device to the boot-loader protocol.

Transport
  --tcp PORT         Modbus TCP on 127.0.0.1; PORT 0 picks a free port. Any number of clients
                     may be connected, up to the file limit (beyond it a new connection is
                     closed at once and logged); a slow or stalled client holds up no other.
                     Every unit id is answered unless --slave is given.
  --rtu DEVICE       Modbus RTU on a serial device (e.g. one end of a socat pty pair).
  --baud N           RTU baud rate (default 38400); a rate libmodbus cannot set is refused.
  --parity N|E|O     RTU parity (default N).
  --stop 1|2         RTU stop bits (default 1).
  --slave N          slave address 1..247 (default 1); requests for others are not answered.

Registers
  --params FILE      initial values from a parameter file: a 1200-byte raw image of 600
                     little-endian 16-bit entries, of which the drive's registers are loaded.
                     Default: zeros. A FILE that is not a regular file or cannot be read is
                     a bad command line.
  --registers N      a drive with N holding registers (300..600, default 300).
  --set REG=VALUE    set one register after --params (repeatable), e.g. --set 93=5 --set 94=123.
  --live             a drive at work: the status bits (registers 0, 2..5), the position (8, 9),
                     speed (10), bus voltage (11) and command (12, 13) change with time;
                     the position runs back and forth between -50000 and 50000.
                     Numbers are decimal or 0x-hex.

Modbus faults (repeatable; tried in the order given, the first that applies wins)
  SPEC is REG[-LAST][,read|,write][,times=T][,every=K][,at=N]: a request touching a
  register of REG..LAST (a read whose range includes it, a write of it), optionally only
  reads or writes; of those requests (counted from 1) every K-th, or only the N-th; at most
  T times in all (default: every time). times=1 is once.
  --no-reply SPEC          no reply at all.
  --exception SPEC[,code=C]  exception reply with code C (default 4, server device failure).
  --delay SPEC,ms=M        reply after M milliseconds (late); other clients are served
                           meanwhile.
  --drop-after N           TCP: answer N requests of a connection, then close it when the
                           next request arrives (without a reply).
  Faults of the line, on both transports (the reply's bytes as they go out):
  --cut-short SPEC[,bytes=B]     the reply without its last B bytes (default: half of it).
  --noise-before SPEC[,bytes=B]  B bytes 0x00 before the reply (default 5).
  --noise-after SPEC[,bytes=B]   B bytes 0x00 after the reply (default 5).
  --repeat SPEC                  the reply twice.
  --other-slave SPEC[,slave=S]   the reply names slave S (default the request's + 1); RTU:
                                 with its CRC made afresh; TCP: the unit id.
  Examples: second read block of three fails: --no-reply 100,read
            write-all failing at register 57: --exception 57,write
            every 10th read answered 300 ms late: --delay 0-299,read,every=10,ms=300

Boot loader (RTU)
  After the echo of "register 92 := 1" the device speaks the raw boot-loader protocol:
  one erase byte (the sector mask) -> 2-byte reply (mask, 0 = erased); then record frames
  (byte 0 = word count = n/2 rounded down, address high, address low, type, n data bytes;
  an odd n is noticed by waiting 30 ms for one more byte) -> reply of n+5 bytes (the frame,
  then 0 = programmed). After the reply to an end-of-file frame (type 01) the device answers
  Modbus RTU again; the handshake write is not stored. In the boot loader a new handshake
  (the same 8-byte request) is answered and starts a new session, as a new loader run needs.
  --records FILE           write every record frame as it arrives, one line each, flushed:
                           "TT AAAA DATA" (type, address in hex, data bytes as hex; no data:
                           "01 0000").
  --stamps FILE            write the time of every boot-loader exchange, one line each,
                           flushed: "MICROSECONDS EVENT" on the monotonic clock, EVENT one of
                           handshake-rx, handshake-tx (the request read, its echo sent),
                           erase-rx, erase-tx (the erase byte's arrival, its reply about
                           to be written), record-rx K, record-tx K (frame K's first
                           byte, its reply about to be written).
  Flags taking [=TIMES] fire at most TIMES times (default: every time):
  --boot-no-handshake[=TIMES]  no reply to the 92 write (the device stays in Modbus).
  --boot-wrong-echo[=TIMES]    reply with 8 bytes that differ from the request (value 0, its
                               own CRC); the device stays in Modbus.
  --erase-refuse[=TIMES]       erase reply byte 1 = 1.
  --erase-timeout[=TIMES]      no erase reply.
  --erase-delay MS             wait MS milliseconds before the erase reply.
  Frame faults, K = frame index within a boot session from 0 (repeatable):
  --record-refuse K[,times=N]  the reply's last byte is 1.
  --record-short K[,times=N]   the reply lacks its last byte (n+4 bytes).
  --record-surplus K[,times=N][,bytes=B]  B extra bytes 0xEE after the reply (default 1).
  --record-silent K[,times=N]  no reply.
  --record-late K[,times=N][,ms=M]  the reply after M milliseconds (default 3000).
  --record-vanish K            no reply: the device is closed and the simulator ends (exit 0).

Log (standard output, one line per event, flushed at once)
  LISTEN tcp 127.0.0.1 PORT | LISTEN rtu DEVICE      first line, once listening
  CONNECT client=I | DISCONNECT client=I             TCP connections
  REFUSE file-limit                                  TCP connection closed: no descriptor left
  READ slave=S start=A count=N                       function 03
  WRITE slave=S reg=A value=V                        function 06
  REQUEST slave=S function=F                         any other function
  IGNORE slave=S function=F                          request for another slave
  EXCEPTION code=C                                   protocol exception sent
  FAULT KIND [details]                               injected fault, after its request:
        no-reply reg=A | exception reg=A code=C | delay reg=A ms=M | drop client=I after=N |
        cut-short reg=A sent=N | noise-before reg=A sent=N | noise-after reg=A sent=N |
        repeat reg=A sent=N | other-slave reg=A slave=S   (sent: bytes sent in all) |
        boot-no-handshake | boot-wrong-echo | erase-refuse | erase-timeout |
        record-refuse index=K | record-short index=K | record-surplus index=K |
        record-silent index=K | record-late index=K | record-vanish index=K
  BOOT enter slave=S | BOOT end frames=N | BOOT discard bytes=N
  ERASE mask=0xMM
  RECORD index=K type=TT addr=AAAA count=N

Exit: 0 after SIGTERM or SIGINT, 1 when it cannot listen or open a file or device,
2 for a bad command line (a --params FILE that is a folder or cannot be read included).
)";
}

}  // namespace drive_sim
