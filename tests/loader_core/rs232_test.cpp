#include "rs232/rs232.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

using lctest::Bytes;

namespace {

void MapPort(int port, const std::string& device) {
    setenv(("QD57_COM" + std::to_string(port)).c_str(), device.c_str(), 1);
}

bool Contains(const char* text, const char* part) {
    return std::string(text).find(part) != std::string::npos;
}

// A pseudo-terminal pair of its own: the port under test opens end a, the test holds end b.
class Rs232Pty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok()) << "socat could not make a pseudo-terminal pair";
    }
    lctest::TempDir dir;
    lctest::PtyPair pty{dir.path()};
};

TEST(Rs232, DeviceProblemsAreRefusedWithTheirText) {
    lctest::TempDir dir;
    lctest::WriteFile(dir.File("plain"), "not a tty");
    struct Case {
        const char* device;
        int code;
        const char* text;
    } cases[] = {
        {"missing", RS232_ERR_NO_DEVICE, "No such"},
        {"plain", RS232_ERR_NOT_SERIAL, "not a serial port"},
    };
    int port = 51;
    for (const Case& c : cases) {
        MapPort(port, dir.File(c.device));
        int r = OpenComConfig(port, "", 9600, 0, 8, 1, 512, 512);
        EXPECT_EQ(r, c.code) << c.device;
        EXPECT_TRUE(Contains(GetRS232ErrorString(r), c.text)) << GetRS232ErrorString(r);
        EXPECT_EQ(CloseCom(port), RS232_ERR_NOT_OPEN) << "a failed open leaves the port closed";
        ++port;
    }
}

TEST_F(Rs232Pty, BadSettingsAreRefusedNotChanged) {
    const int port = 52;
    MapPort(port, pty.a);
    struct Case {
        long baud;
        int parity, dataBits, stopBits;
        int code;
        const char* text;
    } cases[] = {
        {12345, 0, 8, 1, RS232_ERR_BAD_BAUD, "baud"},
        {0, 0, 8, 1, RS232_ERR_BAD_BAUD, "baud"},
        {9600, 3, 8, 1, RS232_ERR_BAD_PARITY, "parity"},
        {9600, 0, 9, 1, RS232_ERR_BAD_DATA_BITS, "data bits"},
        {9600, 0, 8, 3, RS232_ERR_BAD_STOP_BITS, "stop bits"},
    };
    for (const Case& c : cases) {
        int r = OpenComConfig(port, "", c.baud, c.parity, c.dataBits, c.stopBits, 512, 512);
        EXPECT_EQ(r, c.code) << c.baud << " " << c.parity << " " << c.dataBits << " " << c.stopBits;
        EXPECT_TRUE(Contains(GetRS232ErrorString(r), c.text)) << GetRS232ErrorString(r);
    }
    EXPECT_EQ(OpenComConfig(0, "", 9600, 0, 8, 1, 512, 512), RS232_ERR_BAD_PORT);
    // The good settings still open the port afterwards.
    EXPECT_EQ(OpenComConfig(port, "", 19200, 2, 8, 2, 512, 512), RS232_OK);
    EXPECT_EQ(CloseCom(port), RS232_OK);
}

TEST_F(Rs232Pty, AnOpenPortIsRefusedUntilClosed) {
    const int port = 53, samePortOtherNumber = 54;
    MapPort(port, pty.a);
    MapPort(samePortOtherNumber, pty.a);
    ASSERT_EQ(OpenComConfig(port, "", 9600, 0, 8, 1, 512, 512), RS232_OK);

    int again = OpenComConfig(port, "", 9600, 0, 8, 1, 512, 512);
    EXPECT_EQ(again, RS232_ERR_ALREADY_OPEN);
    EXPECT_TRUE(Contains(GetRS232ErrorString(again), "busy"));
    int other = OpenComConfig(samePortOtherNumber, "", 9600, 0, 8, 1, 512, 512);
    EXPECT_EQ(other, RS232_ERR_BUSY) << "the device itself is locked";

    EXPECT_EQ(CloseCom(port), RS232_OK);
    EXPECT_EQ(CloseCom(port), RS232_ERR_NOT_OPEN);
    EXPECT_EQ(OpenComConfig(port, "", 9600, 0, 8, 1, 512, 512), RS232_OK) << "close frees it";
    EXPECT_EQ(CloseCom(port), RS232_OK);
}

TEST_F(Rs232Pty, PortHeldByAnotherProgramIsBusy) {
    const int port = 55;
    MapPort(port, pty.a);
    // Another holder of the device: its own open file with an exclusive lock.
    int holder = open(pty.a.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    int r = OpenComConfig(port, "", 9600, 0, 8, 1, 512, 512);
    EXPECT_EQ(r, RS232_ERR_BUSY);
    EXPECT_TRUE(Contains(GetRS232ErrorString(r), "another program"));
    close(holder);
    EXPECT_EQ(OpenComConfig(port, "", 9600, 0, 8, 1, 512, 512), RS232_OK);
    CloseCom(port);
}

TEST_F(Rs232Pty, ReadReturnsWhatArrivedByTheTimeOut) {
    const int port = 56;
    ASSERT_EQ(OpenComConfig(port, pty.a.c_str(), 115200, 0, 8, 1, 512, 512), RS232_OK)
        << "an explicit device name is used as is";
    ASSERT_EQ(SetComTime(port, 0.3), RS232_OK);
    lctest::RawEnd drive(pty.b);
    ASSERT_TRUE(drive.ok());

    ASSERT_TRUE(drive.Write({1, 2, 3}));
    unsigned char buffer[8] = {};
    EXPECT_EQ(ComRd(port, buffer, 8), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{1, 2, 3}));

    EXPECT_EQ(ComWrt(port, "\x10\x20\x30\x40", 4), 4);
    EXPECT_EQ(drive.Read(4, 2000), (Bytes{0x10, 0x20, 0x30, 0x40}));

    EXPECT_EQ(FlushInQ(port), RS232_OK);
    EXPECT_EQ(FlushOutQ(port), RS232_OK);
    EXPECT_EQ(SetComTime(port, -1.0), RS232_ERR_BAD_TIMEOUT);
    CloseCom(port);
    EXPECT_EQ(ComRd(port, buffer, 1), RS232_ERR_NOT_OPEN);
    EXPECT_EQ(ComWrt(port, buffer, 1), RS232_ERR_NOT_OPEN);
    EXPECT_EQ(FlushInQ(port), RS232_ERR_NOT_OPEN);
    EXPECT_TRUE(Contains(GetRS232ErrorString(RS232_ERR_NOT_OPEN), "not open"));
}

// Whether the tty `device` refuses opens by other users (its exclusive mode), as seen through a
// descriptor of its own (root may open it anyway).
int ExclusiveMode(const std::string& device) {
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    int on = -1;
    if (ioctl(fd, TIOCGEXCL, &on) != 0) on = -1;
    close(fd);
    return on;
}

// The exclusive mode belongs to the tty and outlives a descriptor: every way a port or a held
// device is let go must clear it, or the next program of another user finds the port busy.
TEST_F(Rs232Pty, LettingGoOfAPortClearsItsExclusiveMode) {
    const int port = 57;
    ASSERT_EQ(OpenComConfig(port, pty.a.c_str(), 9600, 0, 8, 1, 512, 512), RS232_OK);
    EXPECT_EQ(ExclusiveMode(pty.a), 1);
    ASSERT_EQ(CloseCom(port), RS232_OK);
    EXPECT_EQ(ExclusiveMode(pty.a), 0) << "closed";

    const int lock = ComLockDevice(pty.a.c_str());
    ASSERT_GE(lock, 0);
    EXPECT_EQ(ExclusiveMode(pty.a), 0) << "a lock alone leaves other opens to the device";
    ASSERT_EQ(ComExcludeDevice(lock), RS232_OK);
    EXPECT_EQ(ExclusiveMode(pty.a), 1);
    EXPECT_EQ(OpenComConfig(port, pty.a.c_str(), 9600, 0, 8, 1, 512, 512), RS232_ERR_BUSY);
    ASSERT_EQ(ComUnlockDevice(lock), RS232_OK);
    EXPECT_EQ(ExclusiveMode(pty.a), 0) << "unlocked";
    EXPECT_EQ(OpenComConfig(port, pty.a.c_str(), 9600, 0, 8, 1, 512, 512), RS232_OK);
    CloseCom(port);
}

// An open refused because another holds the device changes nothing of the holder's line.
TEST_F(Rs232Pty, ARefusedOpenLeavesTheHoldersLineAsItWas) {
    const int holder = 58, intruder = 59;
    ASSERT_EQ(OpenComConfig(holder, pty.a.c_str(), 115200, 1, 8, 2, 512, 512), RS232_OK);
    int probe = open(pty.a.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(probe, &before), 0);
    EXPECT_EQ(OpenComConfig(intruder, pty.a.c_str(), 9600, 0, 8, 1, 512, 512), RS232_ERR_BUSY);
    EXPECT_EQ(ComLockDevice(pty.a.c_str()), RS232_ERR_BUSY);
    termios after{};
    ASSERT_EQ(tcgetattr(probe, &after), 0);
    close(probe);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    CloseCom(holder);
}

// A line whose other end has gone (the pseudo-terminal's master closed, a cable pulled): a read
// or write fails with the error at once instead of waiting out the time-out on a device that
// reads as empty and polls as ready.
TEST(Rs232Hangup, ReadAndWriteOnAVanishedLineFailAtOnce) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string name = ttyname(slave);
    const int port = 60;
    ASSERT_EQ(OpenComConfig(port, name.c_str(), 115200, 0, 8, 1, 512, 512), RS232_OK);
    ASSERT_EQ(SetComTime(port, 30.0), RS232_OK);
    close(slave);
    close(master);
    unsigned char buffer[8];
    EXPECT_EQ(ComRd(port, buffer, 8), RS232_ERR_IO);
    EXPECT_EQ(ComWrt(port, buffer, 8), RS232_ERR_IO);
    CloseCom(port);
}

}  // namespace
