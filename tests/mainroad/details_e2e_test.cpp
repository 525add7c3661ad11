// Orders and details of the drive operations that a drive would feel, through the real program
// and the drive simulator: confirmations before the link test, the slave address of write all,
// the TCP link's response time-out, and table edits whose write fails.
#include <gtest/gtest.h>
#include <modbus.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace log = drive_sim::logline;

std::string OpenTcp(int port) { return OpenTcpScript(port); }

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& head) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
}

// Save and reset ask first and look at the link afterwards: with no link the confirmation
// still shows, and neither answer sends anything. Without a link the poll timer dims the two
// buttons, so they are pressed right after the link was closed, before the next tick; a run in
// which the tick came first (the press is refused) is repeated.
TEST(DriveDetails, ConfirmationComesBeforeTheLinkTest) {
    const struct {
        int button;
        const char* title;
        const char* message;
        int answer;
    } cases[] = {
        {20, "保存参数至驱动器", "保存参数时请电机保持静止状态！", 0},
        {20, "保存参数至驱动器", "保存参数时请电机保持静止状态！", 1},
        {10, "恢复出厂设置", "恢复出厂设置时请电机保持静止状态！", 0},
        {10, "恢复出厂设置", "恢复出厂设置时请电机保持静止状态！", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.button) + " answer " + std::to_string(c.answer));
        const std::string press = "press 6 " + std::to_string(c.button);
        bool pressed = false;
        for (int attempt = 0; attempt < 5 && !pressed; ++attempt) {
            DriveSim sim = DriveSim::Tcp();
            const std::string script = OpenTcp(sim.port()) + "press 6 13\ncommit 5/2/1 4 0\n" +
                                       "answer confirm " + std::to_string(c.answer) + "\n" + press +
                                       "\nclose 6\n";
            const RunResult r = Workplace("details").run(script);
            ASSERT_EQ(r.exitCode, 0) << Dump(r);
            if (r.stderrText.find("script blocked: " + press) != std::string::npos) continue;
            pressed = true;
            EXPECT_EQ(Starting(r.stdoutLines, "dialog "),
                      std::vector<std::string>{std::string("dialog confirm \"") + c.title +
                                               "\" \"" + c.message + "\""});
            EXPECT_TRUE(Starting(sim.logLines(), "WRITE ").empty());
        }
        EXPECT_TRUE(pressed) << "the poll tick came first in every run";
    }
}

// Write all takes the slave address that the main panel shows at that moment.
TEST(DriveDetails, WriteAllGoesToTheSlaveAddressShown) {
    DriveSim sim = DriveSim::Tcp({"--set", "42=4242"});
    const RunResult r =
        Workplace("details").run(OpenTcp(sim.port()) + "commit 6 17 4\npress 6 7\nclose 6\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) expected.push_back(log::Write(4, i, 0));
    EXPECT_EQ(Starting(sim.logLines(), "WRITE "), expected);
}

// The TCP link waits for a reply as long as the RTU page's time-out says: a reply after 800 ms
// is taken with 2000 ms set (the library alone would give up after 500 ms); a silent drive ends
// the request with a time-out.
TEST(DriveDetails, TcpLinkTakesTheResponseTimeOutSet) {
    DriveSim slow = DriveSim::Tcp({"--delay", "0,read,ms=800"});
    DriveSim silent = DriveSim::Tcp({"--no-reply", "0,read"});
    const std::string script = OpenTcpScript(slow.port(), true, 2000) +
                               "press 6 8\nprint 6 2 lines\n"
                               "press 6 13\ncommit 5/2/1 4 0\ncommit 5/2/0 7 300\n"
                               "commit 5/2/1 3 " +
                               std::to_string(silent.port()) +
                               "\ncommit 5/2/1 4 1\nwaitfor 6 8 dimmed 0 10000\n"
                               "press 6 8\nprint 6 2\nclose 6\n";
    const RunResult r = Workplace("details").run(script);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    // one line, the open's; no error from the slow drive
    EXPECT_EQ(AllPrinted(r, "6 2 lines"), std::vector<std::string>{"1"}) << Dump(r);
    EXPECT_EQ(Starting(slow.logLines(), "READ "),
              (std::vector<std::string>{log::Read(1, 0, 100), log::Read(1, 100, 100),
                                        log::Read(1, 200, 100)}));
    const auto top = AllPrinted(r, "6 2 [0]");
    ASSERT_FALSE(top.empty()) << Dump(r);
    EXPECT_EQ(top.back(), modbus_strerror(ETIMEDOUT));
}

// A table write that fails still leaves the user's value in the image, as write all shows; a
// position whose low word fails does not send its high word.
TEST(DriveDetails, FailedTableWriteStillStoresTheImage) {
    DriveSim sim =
        DriveSim::Tcp({"--exception", "107,write,times=1", "--exception", "125,write,times=1"});
    const std::string script = OpenTcp(sim.port()) +
                               "cell 6/14/4 3 3 3 1500\n"    // speed row 3: register 107
                               "cell 6/14/4 2 1 3 -70000\n"  // position row 1: 125 and 126
                               "print 6 2 lines\npress 6 7\nclose 6\n";
    const RunResult r = Workplace("details").run(script);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(AllPrinted(r, "6 2 lines"), std::vector<std::string>{"3"});  // open, two failures
    std::vector<std::string> expected = {log::Write(1, 107, 1500), log::Write(1, 125, 0xEE90)};
    for (int i = 0; i < 300; ++i)
        expected.push_back(log::Write(1, i,
                                      i == 107   ? 1500
                                      : i == 125 ? 0xEE90
                                      : i == 126 ? 0xFFFE
                                                 : 0));
    EXPECT_EQ(Starting(sim.logLines(), "WRITE "), expected);
}

// A 32-bit page edit is two writes, low word first: when the drive refuses the low word the
// high word is not sent (the drive keeps its old one rather than a position off by a multiple
// of 65 536); a refused high word is reported as well. Either way the image keeps the value.
TEST(DriveDetails, RefusedLowWordOfAPositionSendsNoHighWord) {
    const struct {
        const char* refused;
        std::vector<std::string> sent;
    } cases[] = {
        {"73,write,times=1", {log::Write(1, 73, 0xEE90)}},
        {"74,write,times=1", {log::Write(1, 73, 0xEE90), log::Write(1, 74, 0xFFFE)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("refused ") + c.refused);
        DriveSim sim = DriveSim::Tcp({"--exception", c.refused});
        const RunResult r = Workplace("details").run(
            OpenTcp(sim.port()) + "commit 6/14/3 12 -70000\nprint 6 2 lines\npress 6 7\nclose 6\n");
        ASSERT_EQ(r.exitCode, 0) << Dump(r);
        EXPECT_EQ(AllPrinted(r, "6 2 lines"), std::vector<std::string>{"2"});  // open, refusal
        std::vector<std::string> expected = c.sent;
        for (int i = 0; i < 300; ++i)
            expected.push_back(log::Write(1, i, i == 73 ? 0xEE90 : i == 74 ? 0xFFFE : 0));
        EXPECT_EQ(Starting(sim.logLines(), "WRITE "), expected) << Dump(r);
    }
}

}  // namespace
