// The simulator's Modbus side, over TCP and over RTU on a pty pair, with a libmodbus client.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <optional>

#include "modbus_client.h"
#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace ll = drive_sim::logline;

enum class Transport { kTcp, kRtu };

// Gives the same text for gtest's printing and for the test-name suffix.
const char* Name(Transport t) { return t == Transport::kTcp ? "Tcp" : "Rtu"; }
void PrintTo(Transport t, std::ostream* os) { *os << Name(t); }

// The DelayBeyondResponseTimeout case delays by 1500 ms, beyond this timeout, so the client gives
// up with ETIMEDOUT.
constexpr int kTimeoutMs = 500;  // the client's response timeout

// A simulator and a client connected to it (slave 1 by default).
class Link {
  public:
    // The simulator is started first; DriveSim::Start returns only after its LISTEN line, so the
    // client has something to connect to. RTU uses pty side a for the simulator and side b for a
    // client at 38400 baud, no parity, 1 stop bit, slave 1. client_ can come back empty, so each
    // test checks link.client() before using it.
    Link(Transport transport, const std::vector<std::string>& args) {
        if (transport == Transport::kRtu) {
            pty_.emplace();
            sim_.emplace(DriveSim::Rtu(pty_->a(), args));
            client_ = ConnectRtu(pty_->b(), 38400, 'N', 1, 1, kTimeoutMs);
        } else {
            sim_.emplace(DriveSim::Tcp(args));
            client_ = ConnectTcp(sim_->port(), kTimeoutMs);
        }
    }
    DriveSim& sim() { return *sim_; }
    modbus_t* client() { return client_.get(); }

  private:
    // Declared first, so it is destroyed last, after the client and the simulator.
    std::optional<PtyPair> pty_;
    std::optional<DriveSim> sim_;
    ModbusClient client_;
};

// Indents each log line onto its own line, for failure messages.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += "  " + l + "\n";
    return text;
}

// ---- Register contents ------------------------------------------------------------------------

class SimModbus : public testing::TestWithParam<Transport> {};

// Writes a parameter file of kParamFileEntries 16-bit words, each low byte first, with entry i =
// i*257 + 3 (entry 2 = 517, bytes 0x05 0x02). It then checks that 300 registers are served as read
// from the file, so the file needs at least 300 entries.
TEST_P(SimModbus, ServesParamFileInThreeBlocksAndStoresWrites) {
    TempDir dir;
    std::vector<uint16_t> entries(drive_sim::kParamFileEntries);
    std::ofstream file(dir / "drive.ovset", std::ios::binary);
    for (int i = 0; i < drive_sim::kParamFileEntries; ++i) {
        entries[i] = static_cast<uint16_t>(i * 257 + 3);
        file.put(static_cast<char>(entries[i] & 0xFF)).put(static_cast<char>(entries[i] >> 8));
    }
    file.close();
    // The --set arguments below replace these two registers, so the expected values follow the
    // command line, not the file.
    entries[drive_sim::kRegModelCode] = 0x1234;
    entries[drive_sim::kRegFwVersion] = 123;

    Link link(GetParam(), {"--params", (dir / "drive.ovset").string(), "--set", "93=0x1234",
                           "--set", "94=123"});
    ASSERT_TRUE(link.client());
    for (int start : {0, 100, 200}) {
        uint16_t regs[100];
        ASSERT_EQ(modbus_read_registers(link.client(), start, 100, regs), 100)
            << modbus_strerror(errno);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(regs[i], entries[start + i]) << "register " << start + i;
    }
    // A write to register 18 must be stored: reading it back right after gives 6.
    ASSERT_EQ(modbus_write_register(link.client(), 18, 6), 1) << modbus_strerror(errno);
    uint16_t value = 0;
    ASSERT_EQ(modbus_read_registers(link.client(), 18, 1, &value), 1);
    EXPECT_EQ(value, 6);

    const std::vector<std::string> expected{ll::Read(1, 0, 100), ll::Read(1, 100, 100),
                                            ll::Read(1, 200, 100), ll::Write(1, 18, 6),
                                            ll::Read(1, 18, 1)};
    // waitForSequence accepts other lines in between, such as connect lines. It returns how many
    // of the expected lines it found in order, so a shortfall shows where the log went astray.
    EXPECT_EQ(link.sim().waitForSequence(expected), expected.size())
        << Joined(link.sim().logLines());
    EXPECT_EQ(link.sim().stop(), drive_sim::kExitOk);
}

INSTANTIATE_TEST_SUITE_P(Both, SimModbus, testing::Values(Transport::kTcp, Transport::kRtu),
                         [](const auto& info) { return std::string(Name(info.param)); });

// ---- Faults and refusals, one table for both transports ---------------------------------------

struct Step {
    // kWriteMany ignores address count and n and always writes the 2 registers in regs. kReadInput
    // always reads 1 register.
    enum Op { kRead, kWrite, kWriteMany, kReadInput } op;
    int address;
    int n;                // count of a read, value of a write
    // A nonzero value is the errno libmodbus must leave when the request fails.
    int expectErrno = 0;  // 0: the request succeeds
    int slave = 1;
};

struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<Step> steps;
    std::vector<std::string> log;  // these lines, in this order
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The slave is set for every step, so a step aimed at another slave does not carry over to the
// next one. regs starts as {1, 2}, the values that kWriteMany sends.
void RunStep(modbus_t* ctx, const Step& s) {
    modbus_set_slave(ctx, s.slave);
    uint16_t regs[MODBUS_MAX_READ_REGISTERS] = {1, 2};
    // Cleared before the call so a value left over from an earlier step cannot satisfy an expected
    // errno.
    errno = 0;
    int rc = -1;
    switch (s.op) {
        case Step::kRead: rc = modbus_read_registers(ctx, s.address, s.n, regs); break;
        case Step::kWrite: rc = modbus_write_register(ctx, s.address, s.n); break;
        case Step::kWriteMany: rc = modbus_write_registers(ctx, s.address, 2, regs); break;
        case Step::kReadInput: rc = modbus_read_input_registers(ctx, s.address, 1, regs); break;
    }
    const std::string what = "step at address " + std::to_string(s.address) + ": ";
    if (s.expectErrno == 0) {
        EXPECT_NE(rc, -1) << what << modbus_strerror(errno);
    } else {
        EXPECT_EQ(rc, -1) << what << "succeeded";
        EXPECT_EQ(errno, s.expectErrno) << what << modbus_strerror(errno);
    }
}

// The libmodbus errnos map to exception codes: EMBXILFUN is 1, EMBXILADD is 2, EMBXSFAIL is 4 and
// EMBXSBUSY is 6, matching the codes in the expected log. The log lists may skip lines because the
// match allows gaps; NoReplyForSecondReadBlock, for example, leaves out the first read. In
// OtherSlaveNotAnswered the simulator answers slave 3 but only logs an Ignore for slave 4, so that
// client times out.
const FaultCase kFaultCases[] = {
    {"ExceptionAtWriteOfRegister57",
     {"--exception", "57,write"},
     {{Step::kRead, 0, 100}, {Step::kWrite, 56, 5}, {Step::kWrite, 57, 5, EMBXSFAIL}},
     {ll::Read(1, 0, 100), ll::Write(1, 56, 5), ll::Write(1, 57, 5), ll::FaultException(57, 4)}},
    {"NoReplyForSecondReadBlock",
     {"--no-reply", "100,read"},
     {{Step::kRead, 0, 100}, {Step::kRead, 100, 100, ETIMEDOUT}, {Step::kWrite, 100, 1}},
     {ll::Read(1, 100, 100), ll::FaultNoReply(100), ll::Write(1, 100, 1)}},
    {"ExceptionCodeOverRange",
     {"--exception", "150-160,code=6"},
     {{Step::kRead, 100, 100, EMBXSBUSY}, {Step::kRead, 161, 10}},
     {ll::Read(1, 100, 100), ll::FaultException(150, 6), ll::Read(1, 161, 10)}},
    {"ExceptionOnlyOnce",
     {"--exception", "7,times=1"},
     {{Step::kRead, 0, 10, EMBXSFAIL}, {Step::kRead, 0, 10}},
     {ll::FaultException(7, 4), ll::Read(1, 0, 10)}},
    {"DelayBeyondResponseTimeout",
     {"--delay", "5,ms=1500"},
     {{Step::kRead, 0, 10, ETIMEDOUT}},
     {ll::Read(1, 0, 10), ll::FaultDelay(5, 1500)}},
    {"IllegalDataAddress",
     {},
     {{Step::kRead, 250, 100, EMBXILADD}, {Step::kWrite, 300, 1, EMBXILADD}},
     {ll::Read(1, 250, 100), ll::Exception(2), ll::Write(1, 300, 1), ll::Exception(2)}},
    {"IllegalFunction",
     {},
     {{Step::kWriteMany, 0, 0, EMBXILFUN}, {Step::kReadInput, 0, 0, EMBXILFUN}},
     {ll::Request(1, 16), ll::Exception(1), ll::Request(1, 4), ll::Exception(1)}},
    {"OtherSlaveNotAnswered",
     {"--slave", "3"},
     {{Step::kRead, 0, 1, 0, 3}, {Step::kRead, 0, 1, ETIMEDOUT, 4}},
     {ll::Read(3, 0, 1), ll::Ignore(4, 3)}},
};

class SimModbusFault : public testing::TestWithParam<std::tuple<Transport, FaultCase>> {};

// Runs the row's steps in order, checking each step's result as it goes, and then looks for the
// row's log lines in order.
TEST_P(SimModbusFault, AnswersAsInjected) {
    const auto& [transport, c] = GetParam();
    Link link(transport, c.args);
    ASSERT_TRUE(link.client());
    for (const Step& step : c.steps) RunStep(link.client(), step);
    EXPECT_EQ(link.sim().waitForSequence(c.log), c.log.size()) << Joined(link.sim().logLines());
}

// Crosses both transports with every fault row; a test is named after the row plus Tcp or Rtu.
INSTANTIATE_TEST_SUITE_P(Table, SimModbusFault,
                         testing::Combine(testing::Values(Transport::kTcp, Transport::kRtu),
                                          testing::ValuesIn(kFaultCases)),
                         [](const auto& info) {
                             return std::string(std::get<1>(info.param).name) +
                                    Name(std::get<0>(info.param));
                         });

// ---- Transport specifics ----------------------------------------------------------------------

TEST(SimTcp, DropsConnectionAfterNRequests) {
    // With --drop-after 2 the simulator answers two requests on a connection and then closes it,
    // so the third call fails with -1.
    DriveSim sim = DriveSim::Tcp({"--drop-after", "2"});
    uint16_t reg = 0;
    {
        ModbusClient client = ConnectTcp(sim.port(), kTimeoutMs);
        ASSERT_TRUE(client);
        EXPECT_EQ(modbus_read_registers(client.get(), 0, 1, &reg), 1);
        EXPECT_EQ(modbus_write_register(client.get(), 1, 2), 1);
        EXPECT_EQ(modbus_read_registers(client.get(), 0, 1, &reg), -1);
    }
    // A new connection is served again.
    ModbusClient client = ConnectTcp(sim.port(), kTimeoutMs);
    ASSERT_TRUE(client);
    EXPECT_EQ(modbus_read_registers(client.get(), 1, 1, &reg), 1) << modbus_strerror(errno);
    EXPECT_EQ(reg, 2);
    const std::vector<std::string> expected{ll::Connect(1),      ll::Read(1, 0, 1),
                                            ll::FaultDrop(1, 2), ll::Disconnect(1),
                                            ll::Connect(2),      ll::Read(1, 1, 1)};
    EXPECT_EQ(sim.waitForSequence(expected), expected.size()) << Joined(sim.logLines());
}

TEST(SimRtu, TakesSerialSettings) {
    PtyPair pty;
    // The client must use the same 19200 baud, even parity, 2 stop bits and slave 7, or no frame
    // gets through.
    DriveSim sim = DriveSim::Rtu(pty.a(), {"--baud", "19200", "--parity", "E", "--stop", "2",
                                           "--slave", "7", "--set", "94=321"});
    // The first log line is the LISTEN line that DriveSim::Start already waited for, so it is
    // there without any wait.
    EXPECT_EQ(sim.logLines().front(), ll::ListenRtu(pty.a()));
    ModbusClient client = ConnectRtu(pty.b(), 19200, 'E', 2, 7, kTimeoutMs);
    ASSERT_TRUE(client);
    uint16_t reg = 0;
    ASSERT_EQ(modbus_read_registers(client.get(), drive_sim::kRegFwVersion, 1, &reg), 1)
        << modbus_strerror(errno);
    EXPECT_EQ(reg, 321);
}

}  // namespace
