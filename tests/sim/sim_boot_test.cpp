// The simulator's boot-loader side on a pty pair: the handshake, the erase byte and record
// frames as the firmware loader sends them, the records file, and the injected faults.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace ll = drive_sim::logline;
using Bytes = std::vector<uint8_t>;

constexpr auto kReplyTimeout = 1000ms;
// A step that expects no reply waits this long and must get nothing, while kReplyTimeout bounds a
// reply that is expected.
constexpr auto kSilence = 300ms;  // how long "no reply" is waited for

// One loader record: its type, a 16-bit load address and the payload bytes.
struct Record {
    int type;
    int address;
    Bytes data;
};

// Frames a record as count, address high and low, type, then the payload. The count byte is the
// payload size halved with integer division: kData32 gives 16, kOdd3's three bytes give 1, and
// kEof gives 0.
Bytes Frame(const Record& r) {
    Bytes f{static_cast<uint8_t>(r.data.size() / 2), static_cast<uint8_t>(r.address >> 8),
            static_cast<uint8_t>(r.address & 0xFF), static_cast<uint8_t>(r.type)};
    f.insert(f.end(), r.data.begin(), r.data.end());
    return f;
}

Bytes Handshake() {
    const auto h = drive_sim::BootHandshake(1);
    return Bytes(h.begin(), h.end());
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Adds the CRC (low byte first) to a Modbus RTU frame.
Bytes WithCrc(Bytes f) {
    // Crc16 runs over every byte of the frame, and the result is appended low byte first.
    const uint16_t crc = drive_sim::Crc16(f.data(), f.size());
    f.push_back(crc & 0xFF);
    f.push_back(crc >> 8);
    return f;
}

// One exchange: what the test sends and exactly what must come back.
struct Step {
    Bytes send;
    Bytes expect;
};

Step HandshakeEchoed() { return {Handshake(), Handshake()}; }
Step HandshakeUnanswered() { return {Handshake(), {}}; }
// Keeps the first five handshake bytes, adds a zero and a fresh CRC. This is the reply expected
// under --boot-wrong-echo.
Step HandshakeWrongEcho() {
    Bytes echo = Handshake();
    echo.resize(5);
    echo.push_back(0);
    return {Handshake(), WithCrc(echo)};
}
// The erase step sends the mask byte alone. The reply is the mask followed by a status byte, which
// is 1 in the --erase-refuse case.
Step Erase(uint8_t mask, uint8_t status) { return {{mask}, {mask, status}}; }
Step EraseUnanswered(uint8_t mask) { return {{mask}, {}}; }

enum class Reply { kOk, kRefused, kShort, kSurplus };
// The expected reply echoes the whole frame and adds one status byte: 0 when programmed, 1 when
// refused. kShort leaves the status out, and kSurplus adds kSurplusByte after the 0.
Step Programmed(const Record& r, Reply reply = Reply::kOk) {
    const Bytes frame = Frame(r);
    Bytes expect = frame;
    switch (reply) {
        case Reply::kOk: expect.push_back(0); break;
        case Reply::kRefused: expect.push_back(1); break;
        case Reply::kShort: break;
        case Reply::kSurplus: expect.insert(expect.end(), {0, drive_sim::kSurplusByte}); break;
    }
    return {frame, expect};
}
// A Modbus read of register 93 (zero here) and its normal reply.
Step ModbusReadAnswered() {
    return {WithCrc({0x01, 0x03, 0x00, drive_sim::kRegModelCode, 0x00, 0x01}),
            WithCrc({0x01, 0x03, 0x02, 0x00, 0x00})};
}

// Writes the step's bytes and reads exactly as many as expected. An empty expectation waits
// kSilence and must read nothing. A following one-byte read with a 50 ms wait reports any bytes
// beyond the expected reply.
void Exchange(RawSerial& port, const Step& step, size_t index) {
    port.write(step.send);
    const Bytes got = port.read(step.expect.size(), step.expect.empty() ? kSilence : kReplyTimeout);
    EXPECT_EQ(got, step.expect) << "step " << index;
    // Nothing more than expected may follow.
    EXPECT_EQ(port.read(1, 50ms), Bytes{}) << "step " << index << ": surplus bytes";
}

// kOdd3 sits right after kData32's 32 bytes (0x6000 + 0x20) and has an odd payload. kEof is a type
// 01 record with no data, after which the log expects BootEnd.
const Record kData32{0x00, 0x6000, Bytes(32, 0xA5)};
const Record kOdd3{0x00, 0x6020, {0x01, 0x02, 0x03}};
const Record kExtAddress{0x04, 0x0000, {0x00, 0x3F}};
const Record kEof{0x01, 0x0000, {}};

// Puts each simulator log line on its own indented line, so a failed sequence check prints the
// whole log.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += "  " + l + "\n";
    return text;
}

TEST(SimBoot, ProgramsEveryFrameAndReturnsToModbus) {
    PtyPair pty;
    TempDir dir;
    const std::string records = (dir / "records.txt").string();
    DriveSim sim = DriveSim::Rtu(pty.a(), {"--records", records});
    RawSerial port(pty.b());

    // One complete loader run: handshake echoed, erase mask 0x03 accepted, then all four records,
    // ending with the empty type 01 record.
    const std::vector<Step> run{HandshakeEchoed(), Erase(0x03, 0),          Programmed(kData32),
                                Programmed(kOdd3), Programmed(kExtAddress), Programmed(kEof)};
    for (size_t i = 0; i < run.size(); ++i) Exchange(port, run[i], i);
    // Back in Modbus: requests are answered, and a second loader run starts with the handshake.
    Exchange(port, ModbusReadAnswered(), run.size());
    Exchange(port, HandshakeEchoed(), run.size() + 1);

    // The whole test's log. The handshake shows as a write of 1 to kRegEnterBoot before BootEnter.
    // Records are numbered 0 to 3 in send order, and BootEnd carries the count 4. After the Modbus
    // read, the second handshake logs a new BootEnter.
    const std::vector<std::string> expected{ll::Write(1, drive_sim::kRegEnterBoot, 1),
                                            ll::BootEnter(1),
                                            ll::Erase(0x03),
                                            ll::Record(0, 0x00, 0x6000, 32),
                                            ll::Record(1, 0x00, 0x6020, 3),
                                            ll::Record(2, 0x04, 0x0000, 2),
                                            ll::Record(3, 0x01, 0x0000, 0),
                                            ll::BootEnd(4),
                                            ll::Read(1, drive_sim::kRegModelCode, 1),
                                            ll::BootEnter(1)};
    // The count returned must equal the number of expected lines; otherwise the full log is
    // printed.
    EXPECT_EQ(sim.waitForSequence(expected), expected.size()) << Joined(sim.logLines());

    // The records file must hold one RecordFileLine per record, in send order. The two literal
    // checks fix the format: type, four hex digits of address, the payload in hex, and no payload
    // field when it is empty.
    std::vector<std::string> want;
    for (const Record& r : {kData32, kOdd3, kExtAddress, kEof})
        want.push_back(drive_sim::RecordFileLine(r.type, r.address, r.data.data(), r.data.size()));
    EXPECT_EQ(SplitLines(ReadFileText(records)), want);
    EXPECT_EQ(want[1], "00 6020 010203");
    EXPECT_EQ(want[3], "01 0000");
}

struct BootFaultCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<Step> steps;
    std::vector<std::string> log;  // these lines, in this order
};

void PrintTo(const BootFaultCase& c, std::ostream* os) { *os << c.name; }

// With --erase-refuse=1 the first erase gets status 1, and a new handshake starts over, so the
// second run ends with BootEnd(1). In EraseByteAndHandshakeArriveTogether the unanswered 0xFF and
// the next handshake come in one write, and only the handshake echo may return. --record-refuse 1
// refuses the record of index 1 (kOdd3), and the next run numbers records from 0 again.
const BootFaultCase kBootFaults[] = {
    {"NoHandshakeStaysInModbus",
     {"--boot-no-handshake"},
     {HandshakeUnanswered(), ModbusReadAnswered()},
     {ll::Fault(drive_sim::fault::kBootNoHandshake), ll::Read(1, drive_sim::kRegModelCode, 1)}},
    {"WrongEchoStaysInModbus",
     {"--boot-wrong-echo"},
     {HandshakeWrongEcho(), ModbusReadAnswered()},
     {ll::Fault(drive_sim::fault::kBootWrongEcho), ll::Read(1, drive_sim::kRegModelCode, 1)}},
    {"EraseRefusedOnceThenNewRun",
     {"--erase-refuse=1"},
     {HandshakeEchoed(), Erase(0x01, 1), HandshakeEchoed(), Erase(0x01, 0), Programmed(kEof)},
     {ll::Erase(0x01), ll::Fault(drive_sim::fault::kEraseRefuse), ll::BootEnter(1), ll::Erase(0x01),
      ll::BootEnd(1)}},
    {"EraseTimeoutThenNewRun",
     {"--erase-timeout=1"},
     {HandshakeEchoed(), EraseUnanswered(0xFF), HandshakeEchoed(), Erase(0xFF, 0)},
     {ll::Erase(0xFF), ll::Fault(drive_sim::fault::kEraseTimeout), ll::BootEnter(1)}},
    {"EraseByteAndHandshakeArriveTogether",
     {"--erase-timeout=1"},
     {HandshakeEchoed(), {Concat({0xFF}, Handshake()), Handshake()}, Erase(0x01, 0)},
     {ll::Erase(0xFF), ll::Fault(drive_sim::fault::kEraseTimeout), ll::BootEnter(1),
      ll::Erase(0x01)}},
    {"RecordRefusedThenNewRun",
     {"--record-refuse", "1"},
     {HandshakeEchoed(), Erase(0x01, 0), Programmed(kData32), Programmed(kOdd3, Reply::kRefused),
      HandshakeEchoed(), Erase(0x01, 0), Programmed(kData32)},
     {ll::Record(1, 0x00, 0x6020, 3), ll::FaultRecord(drive_sim::fault::kRecordRefuse, 1),
      ll::BootEnter(1), ll::Record(0, 0x00, 0x6000, 32)}},
    {"RecordReplyShort",
     {"--record-short", "0"},
     {HandshakeEchoed(), Erase(0x01, 0), Programmed(kOdd3, Reply::kShort)},
     {ll::FaultRecord(drive_sim::fault::kRecordShort, 0)}},
    {"RecordReplySurplus",
     {"--record-surplus", "0"},
     {HandshakeEchoed(), Erase(0x01, 0), Programmed(kExtAddress, Reply::kSurplus)},
     {ll::FaultRecord(drive_sim::fault::kRecordSurplus, 0)}},
};

class SimBootFault : public testing::TestWithParam<BootFaultCase> {};

// Every step's bytes are checked before the log, so a failed exchange is reported with its step
// index.
TEST_P(SimBootFault, AnswersAsInjected) {
    const BootFaultCase& c = GetParam();
    PtyPair pty;
    DriveSim sim = DriveSim::Rtu(pty.a(), c.args);
    RawSerial port(pty.b());
    for (size_t i = 0; i < c.steps.size(); ++i) Exchange(port, c.steps[i], i);
    EXPECT_EQ(sim.waitForSequence(c.log), c.log.size()) << Joined(sim.logLines());
}

// Each instance is named after its case, as PrintTo also prints it.
INSTANTIATE_TEST_SUITE_P(Table, SimBootFault, testing::ValuesIn(kBootFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
