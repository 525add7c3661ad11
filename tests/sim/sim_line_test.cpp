// The simulator's line faults, byte by byte, on both transports: a raw client sends one read
// request at a time and compares the bytes that come back with what the line fault makes of
// the reply. The next request's reply, whole and alone, shows that nothing more was sent.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "raw_tcp.h"
#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace ll = drive_sim::logline;
using Bytes = std::vector<uint8_t>;

// Chooses the client side. RTU runs the simulator on one end of a pty pair with a raw serial
// client on the other end; TCP uses a raw socket to the port the simulator reports.
enum class Transport { kTcp, kRtu };

// Each value says how Expected rewrites the plain reply. kCut3 drops the last 3 bytes and kCutHalf
// drops half, rounded down. kNoiseBefore5 puts five zero bytes in front, kNoiseAfter2 appends two,
// kTwice sends the reply twice, and kSlave9 puts 9 in the slave address.
enum class Change { kNone, kCut3, kCutHalf, kNoiseBefore5, kNoiseAfter2, kTwice, kSlave9 };

// One row of the table, run once per transport. The test sends `requests` identical reads of
// registers 10 and 11 and expects the changed reply only for the request numbers in `faulted`;
// every other request gets the plain reply.
struct LineCase {
    const char* name;
    std::vector<std::string> args;
    int requests;
    std::set<int> faulted;  // which requests (from 1) the fault hits
    Change change;
    const char* kind;  // the word after FAULT; null for a late reply (its own line)
    int hitReg = 10;   // the first register of the request that the rule covers
};

// A row with an empty `faulted` set checks that the rule leaves every reply plain.
// RangeNotCovered's rule starts at 50, and WritesOnly's rule covers only writes. For
// NoiseAfterEverySecond, every=2 over 5 requests hits 2 and 4; OnceOfEverySecond adds times=1, so
// only request 2 of 4 is hit.
const LineCase kCases[] = {
    {"CutShortBy3Once", {"--cut-short", "10,times=1,bytes=3"}, 2, {1}, Change::kCut3, "cut-short"},
    {"CutShortByHalf", {"--cut-short", "11,read"}, 2, {1, 2}, Change::kCutHalf, "cut-short", 11},
    {"NoiseBeforeEveryTime",
     {"--noise-before", "10"},
     2,
     {1, 2},
     Change::kNoiseBefore5,
     "noise-before"},
    {"NoiseAfterEverySecond",
     {"--noise-after", "10,every=2,bytes=2"},
     5,
     {2, 4},
     Change::kNoiseAfter2,
     "noise-after"},
    {"RepeatedAtThird", {"--repeat", "10,at=3"}, 4, {3}, Change::kTwice, "repeat"},
    {"OtherSlaveOnce",
     {"--other-slave", "10-11,read,times=1,slave=9"},
     2,
     {1},
     Change::kSlave9,
     "other-slave"},
    {"OnceOfEverySecond",
     {"--cut-short", "10,every=2,times=1,bytes=3"},
     4,
     {2},
     Change::kCut3,
     "cut-short"},
    {"LateOnce", {"--delay", "10,times=1,ms=100"}, 2, {1}, Change::kNone, nullptr},
    {"RangeNotCovered", {"--repeat", "50-60"}, 2, {}, Change::kTwice, "repeat"},
    {"WritesOnly", {"--repeat", "10,write"}, 2, {}, Change::kTwice, "repeat"},
};

// Lets gtest print a row by its name rather than its raw bytes when a parameter shows up in a
// failure message.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(Transport t, std::ostream* os) { *os << (t == Transport::kTcp ? "TCP" : "RTU"); }

// Appends the CRC low byte first, then the high byte, as an RTU frame carries it. The frame is
// taken by value, so the caller's bytes stay as they were.
Bytes WithCrc(Bytes frame) {
    const uint16_t crc = drive_sim::Crc16(frame.data(), frame.size());
    frame.push_back(crc & 0xFF);
    frame.push_back(crc >> 8);
    return frame;
}

// The reply to "read registers 10 and 11" with 10 = 0x1234, 11 = 0x5678, as the line changes it.
Bytes Expected(Transport t, uint16_t transaction, Change change) {
    // The RTU reply is slave 1, function 3, byte count 4, the two registers big-endian and then
    // the CRC: 9 bytes. The TCP reply begins with a 7-byte header (transaction, protocol 0, length
    // 7 for unit + function + count + 4 data bytes, unit 1) and has no CRC: 13 bytes.
    Bytes r = t == Transport::kRtu ? WithCrc({0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78})
                                   : Bytes{static_cast<uint8_t>(transaction >> 8),
                                           static_cast<uint8_t>(transaction & 0xFF),
                                           0x00,
                                           0x00,
                                           0x00,
                                           0x07,
                                           0x01,
                                           0x03,
                                           0x04,
                                           0x12,
                                           0x34,
                                           0x56,
                                           0x78};
    switch (change) {
        case Change::kNone: return r;
        // Cuts count the whole frame, header or CRC included. A 13-byte TCP reply keeps 10 bytes
        // after kCut3; kCutHalf removes 13/2 = 6 and keeps 7. A 9-byte RTU reply keeps 5 after
        // kCutHalf.
        case Change::kCut3: return Bytes(r.begin(), r.end() - 3);
        case Change::kCutHalf: return Bytes(r.begin(), r.end() - static_cast<long>(r.size() / 2));
        case Change::kNoiseBefore5: {
            Bytes out(5, 0x00);
            out.insert(out.end(), r.begin(), r.end());
            return out;
        }
        case Change::kNoiseAfter2:
            r.push_back(0x00);
            r.push_back(0x00);
            return r;
        case Change::kTwice: {
            Bytes out = r;
            out.insert(out.end(), r.begin(), r.end());
            return out;
        }
        // On RTU the address byte is covered by the CRC, so the frame is rebuilt with a new CRC.
        // On TCP the unit id is byte 6, right after transaction, protocol and length, and nothing
        // else changes.
        case Change::kSlave9:
            if (t == Transport::kRtu) return WithCrc({0x09, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78});
            r[6] = 0x09;
            return r;
    }
    return r;
}

class SimLineFault : public testing::TestWithParam<std::tuple<Transport, LineCase>> {};

TEST_P(SimLineFault, ChangesTheRepliesItHits) {
    const auto& [transport, c] = GetParam();
    std::vector<std::string> args{"--set", "10=0x1234", "--set", "11=0x5678"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Optionals let only the chosen transport's objects be built. Members are destroyed in reverse
    // order (tcp, serial, sim, pty), so the simulator ends before its pty pair closes.
    std::optional<PtyPair> pty;
    std::optional<DriveSim> sim;
    std::optional<RawSerial> serial;
    std::optional<RawTcp> tcp;
    if (transport == Transport::kRtu) {
        pty.emplace();
        sim.emplace(DriveSim::Rtu(pty->a(), args));
        serial.emplace(pty->b());
    } else {
        sim.emplace(DriveSim::Tcp(args));
        tcp.emplace(sim->port());
        ASSERT_TRUE(tcp->ok());
    }
    std::vector<std::string> faultLines;
    for (int n = 1; n <= c.requests; ++n) {
        // Transaction ids start at 0x0101, one per request, so each TCP reply can be matched to
        // its request. The RTU request carries no transaction.
        const auto transaction = static_cast<uint16_t>(0x0100 + n);
        const bool hit = c.faulted.count(n) != 0;
        // The read asks for exactly expected.size() bytes. Any extra bytes the simulator sent
        // would stay in the stream and land at the front of the next request's read.
        const Bytes expected = Expected(transport, transaction, hit ? c.change : Change::kNone);
        Bytes got;
        if (serial) {
            // Slave 1, function 3, start 0x000A (register 10), count 2: the same read that the TCP
            // branch sends.
            serial->write(WithCrc({0x01, 0x03, 0x00, 0x0A, 0x00, 0x02}));
            got = serial->read(expected.size(), 3s);
        } else {
            ASSERT_TRUE(tcp->write(TcpReadRequest(transaction, 1, 10, 2)));
            got = tcp->read(expected.size(), 3s);
        }
        EXPECT_EQ(got, expected) << "request " << n;
        if (!hit) continue;
        // Builds the line the simulator must log for this hit. A late reply (null kind) logs
        // FaultDelay with register 10 and 100 ms, and the other-slave rule logs slave 9. The rest
        // log the kind, the rule's first register and the length of the changed reply.
        if (!c.kind)
            faultLines.push_back(ll::FaultDelay(10, 100));
        else if (c.change == Change::kSlave9)
            faultLines.push_back(ll::FaultOtherSlave(10, 9));
        else
            faultLines.push_back(
                ll::FaultLine(c.kind, c.hitReg, static_cast<int>(expected.size())));
    }
    // the last reply has been read whole, so every line of the log before it is there
    std::vector<std::string> logged;
    // Only lines that begin with "FAULT " are kept, so connect and read lines don't matter here.
    // The kept lines must match in count and order, so a fault logged for a request that was not
    // hit fails the test.
    for (const auto& l : sim->logLines())
        if (l.rfind("FAULT ", 0) == 0) logged.push_back(l);
    EXPECT_EQ(logged, faultLines);
}

// Crosses both transports with every row; the name lambda joins the row's name and the transport,
// for example CutShortBy3OnceTcp.
INSTANTIATE_TEST_SUITE_P(Table, SimLineFault,
                         testing::Combine(testing::Values(Transport::kTcp, Transport::kRtu),
                                          testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) +
                                    (std::get<0>(info.param) == Transport::kTcp ? "Tcp" : "Rtu");
                         });

}  // namespace
