#include "Modbus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "loader_state.h"
#include "rs232/rs232.h"
#include "test_support.h"

using namespace orvane;

using lctest::Bytes;

namespace {

struct CrcCase {
    const char* name;
    Bytes data;
    unsigned crc;
};

TEST(ModbusCRC16, KnownValues) {
    const CrcCase cases[] = {
        {"check string 123456789", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
        {"no bytes", {}, 0xFFFF},
        // Requests as a Modbus master sends them; the CRC goes out low byte first.
        {"write reg 92 := 1, slave 1", {0x01, 0x06, 0x00, 0x5C, 0x00, 0x01}, 0x1888},
        {"read 2 regs from 0, slave 1", {0x01, 0x03, 0x00, 0x00, 0x00, 0x02}, 0x0BC4},
        {"write reg 1 := 3, slave 17", {0x11, 0x06, 0x00, 0x01, 0x00, 0x03}, 0x9B9A},
    };
    for (const CrcCase& c : cases)
        EXPECT_EQ(ModbusCRC16(c.data.data(), static_cast<unsigned>(c.data.size())), c.crc)
            << c.name;
}

TEST(ModbusCRC16, FrameWithItsCrcGivesZero) {
    Bytes frame = {0x2C, 0x06, 0x00, 0x5C, 0x00, 0x01};
    unsigned crc = ModbusCRC16(frame.data(), 6);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    EXPECT_EQ(ModbusCRC16(frame.data(), 8), 0u);
}

// The loader's port `port` on end a of the pair, open with a 1.0 s time-out; the test plays
// the drive on end b.
void OpenLoaderPort(const lctest::PtyPair& pty, int port) {
    ASSERT_TRUE(pty.ok()) << "socat could not make a pseudo-terminal pair";
    setenv(("QD57_COM" + std::to_string(port)).c_str(), pty.a.c_str(), 1);
    PortNumber = port;
    ASSERT_EQ(OpenComConfig(port, "", 115200, 0, 8, 1, 512, 512), 0);
    SetComTime(port, 1.0);
}

// The drive's answer to a request, given the request it received.
using Reply = std::function<Bytes(Bytes request)>;

struct RequestCase {
    const char* name;
    int slave;
    Reply reply;
    int status;
    int rxCount;     // MbRxCount afterwards
    Bytes leftOver;  // what stays queued after the request
};

Bytes Echo(Bytes r) { return r; }
Bytes Flip(Bytes r, std::size_t i) {
    r[i] ^= 0x01;
    return r;
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class ModbusWriteRegTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ModbusWriteRegTest, OverPseudoTerminal) {
    const RequestCase& c = GetParam();
    lctest::TempDir dir;
    lctest::PtyPair pty(dir.path());
    const int port = 31;
    ASSERT_NO_FATAL_FAILURE(OpenLoaderPort(pty, port));
    lctest::RawEnd drive(pty.b);
    ASSERT_TRUE(drive.ok());
    Bytes received;
    std::thread driveThread([&] {
        received = drive.Read(8, 5000);
        if (received.size() == 8) drive.Write(c.reply(received));
    });
    int status = ModbusWriteReg(c.slave, 92, 1);
    driveThread.join();

    ASSERT_EQ(received.size(), 8u);
    unsigned crc = ModbusCRC16(received.data(), 6);
    Bytes expected = {static_cast<std::uint8_t>(c.slave & 0xFF),
                      0x06,
                      0x00,
                      0x5C,
                      0x00,
                      0x01,
                      static_cast<std::uint8_t>(crc & 0xFF),
                      static_cast<std::uint8_t>(crc >> 8)};
    EXPECT_EQ(received, expected);
    EXPECT_EQ(Bytes(MbTxBuf, MbTxBuf + 8), expected);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(MbRxCount, c.rxCount);

    SetComTime(port, 0.5);
    Bytes rest(16);
    int n = ComRd(port, rest.data(), static_cast<int>(rest.size()));
    rest.resize(n > 0 ? n : 0);
    EXPECT_EQ(rest, c.leftOver);
    CloseCom(port);
}

// The loader's port 32 on end a, the drive played on end b.
class ModbusRequest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenLoaderPort(pty, port));
        ASSERT_TRUE(drive.ok());
    }
    void TearDown() override { CloseCom(port); }
    lctest::TempDir dir;
    lctest::PtyPair pty{dir.path()};
    const int port = 32;
    lctest::RawEnd drive{pty.b};
};

// The reply is read no sooner than 10 ms after the request went out, even when it is there at
// once.
TEST_F(ModbusRequest, WaitsTenMillisecondsBeforeReading) {
    std::thread driveThread([&] { drive.Write(drive.Read(8, 5000)); });
    auto start = std::chrono::steady_clock::now();
    int status = ModbusWriteReg(1, 92, 1);
    auto took = std::chrono::steady_clock::now() - start;
    driveThread.join();
    EXPECT_EQ(status, MB_OK);
    EXPECT_GE(took, std::chrono::milliseconds(10));
}

// Bytes that arrived before the request (the end of an earlier exchange, line noise) are not
// taken for the start of its echo.
TEST_F(ModbusRequest, BytesQueuedBeforeTheRequestAreNotPartOfTheEcho) {
    ASSERT_TRUE(drive.Write({0xEE, 0xEE}));
    // Wait until both bytes are in the loader's input queue (a second descriptor of the same
    // tty sees its queue without taking from it).
    int probe = open(pty.a.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    int queued = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ioctl(probe, FIONREAD, &queued) == 0 && queued < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    close(probe);
    ASSERT_EQ(queued, 2);
    std::thread driveThread([&] { drive.Write(drive.Read(8, 5000)); });
    int status = ModbusWriteReg(1, 92, 1);
    driveThread.join();
    EXPECT_EQ(status, MB_OK) << "echo read as "
                             << ::testing::PrintToString(Bytes(MbRxBuf, MbRxBuf + 8));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ModbusWriteRegTest,
    ::testing::Values(
        RequestCase{"exact_echo", 1, Echo, MB_OK, 8, {}},
        RequestCase{"slave_300_goes_out_as_44", 300, Echo, MB_OK, 8, {}},
        RequestCase{
            "address_byte_differs", 1, [](Bytes r) { return Flip(r, 0); }, MB_ECHO_MISMATCH, 8, {}},
        RequestCase{
            "value_byte_differs", 1, [](Bytes r) { return Flip(r, 5); }, MB_ECHO_MISMATCH, 8, {}},
        RequestCase{
            "crc_low_byte_differs", 1, [](Bytes r) { return Flip(r, 6); }, MB_ECHO_MISMATCH, 8, {}},
        RequestCase{
            "crc_byte_differs", 1, [](Bytes r) { return Flip(r, 7); }, MB_ECHO_MISMATCH, 8, {}},
        RequestCase{"exception_reply_of_5_bytes",
                    1,
                    [](Bytes) {
                        return Bytes{0x01, 0x86, 0x02, 0xC3, 0xA1};
                    },
                    MB_NO_REPLY,
                    5,
                    {}},
        RequestCase{"silence", 1, [](Bytes) { return Bytes{}; }, MB_NO_REPLY, 0, {}},
        RequestCase{"nine_bytes_leave_one_queued",
                    1,
                    [](Bytes r) {
                        r.push_back(0xAB);
                        return r;
                    },
                    MB_OK,
                    8,
                    {0xAB}}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

}  // namespace
