// The configurator's connect to a port that the loader holds, as root: root opens a tty in
// exclusive mode anyway, so only the device's lock keeps it out, and that lock must come before
// anything sets the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <regex>

#include "loader_fixture.h"
#include "support/e2e.h"

namespace {

using namespace qd57::test;

constexpr int kPort = 5;
const std::string kOpenRtu = "press 6 13\ncommit 5/2/0 2 5\npress 5/2/0 6\nprint 5/2/0 6\n";

// A pseudo-terminal whose master end the test holds in packet mode: with EXTPROC on the line,
// every change of its settings is reported on the master as a status packet.
class WatchedLine {
  public:
    WatchedLine() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        name_ = ttyname(slave_);
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        t.c_lflag |= EXTPROC;
        tcsetattr(slave_, TCSANOW, &t);
        int on = 1;
        ioctl(master_, TIOCPKT, &on);
    }
    ~WatchedLine() {
        close(master_);
        close(slave_);
    }
    const std::string& name() const { return name_; }
    termios settings() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    // Takes every packet queued now; true when one of them reported a change of the settings.
    bool takeSettingChanges() const {
        bool changed = false;
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return changed;
            unsigned char packet[512];
            if (::read(master_, packet, sizeof packet) <= 0) return changed;
            if (packet[0] & TIOCPKT_IOCTL) changed = true;
        }
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

// The configurator's refused connect does not set the held line, not even for a moment: its
// lock is taken before anything configures the device.
TEST(PortLock, ARefusedLinkLeavesTheLoadersLineUntouched) {
    if (geteuid() != 0) GTEST_SKIP() << "as a user the exclusive mode refuses the open first";
    WatchedLine line;
    loader_e2e::LoaderHome loader;
    loader.writeDriveFile("fw.hex", loader_e2e::HexFile(loader_e2e::TestFirmware()));
    loader.writeProperties("D:\\fw.hex", kPort);
    TempDir loaderRun("port-exclusive-loader");
    std::map<std::string, std::string> env{{"QD57_COM5", line.name()},
                                           {"QD57_DRIVE_D", loader.drive().string()},
                                           {"QD57_DRIVE_C", (loader.root() / "C").string()}};
    // no drive answers: the loader keeps its port after the failed connect until OK
    Process holder = StartProgram(
        DistDir() / "DSP" / "Orvane Loader", loader.root(), loaderRun.path(),
        "press 1 24\nwaitfor 2 2 \"连接失败，无响应!\" 20000\nprint 2 2\nwait 60000\n", env);
    ASSERT_TRUE(holder.waitForLine(std::regex("^2 2 \\[1\\] = 连接失败，无响应!$"), 30s))
        << holder.stdoutText();
    line.takeSettingChanges();  // the loader's own setting of its line
    const termios before = line.settings();

    Workplace quillon{"port-exclusive"};
    quillon.env["QD57_COM5"] = line.name();
    const RunResult r = quillon.run(kOpenRtu + "print 6 2\nclose 6\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(AllPrinted(r, "5/2/0 6"), std::vector<std::string>{"0"}) << Dump(r);
    EXPECT_FALSE(line.takeSettingChanges()) << "the line was set by the refused open";
    const termios after = line.settings();
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    holder.terminate();
}

}  // namespace
