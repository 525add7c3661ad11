// The real configurator under an automation script against the drive simulator over TCP:
// page edits and commands, refresh and model dimming, read all and polling with failures,
// write all, the confirmed drive commands and the stop command's slave address.
#include <gtest/gtest.h>
#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace log = drive_sim::logline;

// Number of lines of each printing of the console (main panel control 2), in order.
std::vector<int> ConsoleSizes(const RunResult& r) {
    std::vector<int> sizes;
    for (const auto& l : r.stdoutLines)
        if (l.rfind("6 2 lines = ", 0) == 0) sizes.push_back(std::stoi(l.substr(12)));
    return sizes;
}

std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& head) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
}

std::string OpenTcp(int port) { return OpenTcpScript(port); }

// Closes the open link from the TCP page and opens one to another port.
std::string ReopenTcp(int port) {
    return "press 6 13\ncommit 5/2/1 4 0\ncommit 5/2/1 3 " + std::to_string(port) +
           "\ncommit 5/2/1 4 1\n"
           // a tick between close and open may have dimmed the drive buttons
           "waitfor 6 8 dimmed 0 10000\n";
}

RunResult RunQuillon(const std::string& script) {
    return Workplace("mainroad").run(script + "close 6\n");
}

std::vector<std::string> Writes(const DriveSim& sim) { return Matching(sim.logLines(), "WRITE "); }

TEST(MainRoad, EditsAndCommandsWriteExactlyTheirRegisters) {
    // the upper bits of the field registers must survive every edit of their pairs
    DriveSim sim = DriveSim::Tcp({"--set", "60=0xFFC0", "--set", "66=0xFFF0"});
    const std::string script =
        "commit 6/14/0 13 3\n"  // no link yet: only the image changes
        "print 6/14/0 33\n" +
        OpenTcp(sim.port()) +
        "press 6 8\n"
        "print 6/14/0 9\nprint 6/14/0 12\nprint 6/14/0 32\nprint 6/14/0 25\n"
        "commit 6/14/0 9 7\n"
        "commit 6/14/0 12 1\n"
        "print 6/14/0 32\n"
        "commit 6/14/0 23 9\n"
        "commit 6/14/0 25 0\n"
        "commit 6/14/0 3 500\n"
        "event 6/14/0 4 VAL_CHANGED\n"  // value changes never write
        "event 6/14/2 12 COMMIT\n"      // nor does a read-only control
        "commit 6/14/1 12 4300\n"
        "commit 6/14/1 13 4400\n"
        "commit 6/14/3 12 -2\n"
        "press 6/14/3 13\npress 6/14/3 2\npress 6/14/3 31\npress 6/14/3 32\npress 6/14/3 14\n"
        // the stop goes to the slave address set last, not to the one shown now
        "commit 6 17 2\n"
        "event 6/14/0 4 VAL_CHANGED\n"
        "commit 6 17 3\n"
        "press 6 6\n";
    const RunResult r = RunQuillon(script);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(r.stderrText.find("script"), std::string::npos) << r.stderrText;
    EXPECT_EQ(AllPrinted(r, "6/14/0 33"), std::vector<std::string>{"3"});
    EXPECT_EQ(AllPrinted(r, "6/14/0 9"), std::vector<std::string>{"0"});
    EXPECT_EQ(AllPrinted(r, "6/14/0 12"), std::vector<std::string>{"0"});
    EXPECT_EQ(AllPrinted(r, "6/14/0 25"), std::vector<std::string>{"1"});
    EXPECT_EQ(AllPrinted(r, "6/14/0 32"), (std::vector<std::string>{"65472", "65511"}));

    const std::vector<std::string> expected = {
        log::Write(1, 60, 0xFFC7), log::Write(1, 60, 0xFFE7), log::Write(1, 66, 0xFFF9),
        log::Write(1, 66, 0xFFE9), log::Write(1, 17, 500),    log::Write(1, 43, 4300),
        log::Write(1, 44, 4400),   log::Write(1, 73, 0xFFFE), log::Write(1, 74, 0xFFFF),
        log::Write(1, 18, 1),      log::Write(1, 18, 2),      log::Write(1, 18, 3),
        log::Write(1, 18, 6),      log::Write(1, 18, 4),      log::Write(1, 18, 6),
        log::Write(1, 85, 1),      log::Write(2, 18, 6),
    };
    EXPECT_EQ(Writes(sim), expected);
    EXPECT_EQ(Matching(sim.logLines(), "READ "),
              (std::vector<std::string>{log::Read(1, 0, 100), log::Read(1, 100, 100),
                                        log::Read(1, 200, 100)}));
}

TEST(MainRoad, ReadAllRefreshesThePagesAndAFailedBlockChangesNothing) {
    DriveSim first = DriveSim::Tcp({"--set", "93=0x1010", "--set", "94=123", "--set", "0=0x0100",
                                    "--set", "11=65535", "--set", "12=0xFFFF", "--set", "13=0xFFFF",
                                    "--set", "8=0", "--set", "9=0x8000"});
    DriveSim second = DriveSim::Tcp({"--set", "93=0x101", "--set", "94=123", "--set", "11=1",
                                     "--exception", "100,read,times=1"});
    const std::string dims =
        "print 6/14/0 17 dimmed\nprint 6/14/0 19 dimmed\nprint 6/14/0 21 dimmed\n"
        "print 6/14/0 26 dimmed\nprint 6/14/0 27 dimmed\nprint 6/14/0 28 dimmed\n"
        "print 6/15/0 27 dimmed\nprint 6/15/0 28 dimmed\nprint 6/15/0 30 dimmed\n";
    const std::string script =
        OpenTcp(first.port()) +
        "press 6 8\n"
        "print 6/15/1 11\nprint 6/15/1 10\nprint 6/15/1 13\nprint 6/15/1 14\n"
        "print 6/14/3 29\nprint 6/14/3 29 max\nprint 6/14/3 29 min\nprint 6 22\nprint 6 23\n" +
        dims + ReopenTcp(second.port()) +
        "print 6 2 lines\n"
        "press 6 8\n"  // the second block fails
        "print 6 2 lines\nprint 6 2\nprint 6/15/1 13\nprint 6/15/1 11\n"
        "press 6 8\n"
        "print 6/15/1 13\nprint 6 23\n" +
        dims;
    const RunResult r = RunQuillon(script);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(r.stderrText.find("script"), std::string::npos) << Dump(r);
    EXPECT_EQ(AllPrinted(r, "6/15/1 11"), (std::vector<std::string>{"256", "256"}));
    EXPECT_EQ(AllPrinted(r, "6/15/1 10"), std::vector<std::string>{"0"});
    EXPECT_EQ(AllPrinted(r, "6/15/1 13"), (std::vector<std::string>{"65.535", "65.535", "0.001"}));
    EXPECT_EQ(AllPrinted(r, "6/15/1 14"), std::vector<std::string>{"-1"});
    EXPECT_EQ(AllPrinted(r, "6/14/3 29"), std::vector<std::string>{"-2147483648"});
    EXPECT_EQ(AllPrinted(r, "6/14/3 29 max"), std::vector<std::string>{"16777216"});
    EXPECT_EQ(AllPrinted(r, "6/14/3 29 min"), std::vector<std::string>{"-16777216"});
    EXPECT_EQ(AllPrinted(r, "6 22"), std::vector<std::string>{"4112"});
    EXPECT_EQ(AllPrinted(r, "6 23"), (std::vector<std::string>{"1.23", "1.23"}));
    // 0x1010 dims all nine; 0x101 then undims 19, 21 and keeps 17, 28, S0 30
    const struct {
        const char* head;
        const char* after1010;
        const char* after101;
    } dimmed[] = {
        {"6/14/0 17 dimmed", "1", "1"}, {"6/14/0 19 dimmed", "1", "0"},
        {"6/14/0 21 dimmed", "1", "0"}, {"6/14/0 26 dimmed", "1", "1"},
        {"6/14/0 27 dimmed", "1", "1"}, {"6/14/0 28 dimmed", "1", "1"},
        {"6/15/0 27 dimmed", "1", "1"}, {"6/15/0 28 dimmed", "1", "1"},
        {"6/15/0 30 dimmed", "1", "1"},
    };
    for (const auto& d : dimmed)
        EXPECT_EQ(AllPrinted(r, d.head), (std::vector<std::string>{d.after1010, d.after101}))
            << d.head;
    const auto sizes = ConsoleSizes(r);
    ASSERT_EQ(sizes.size(), 2u) << Dump(r);
    EXPECT_EQ(sizes[1], sizes[0] + 1);
    const auto top = AllPrinted(r, "6 2 [0]");
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top[0], modbus_strerror(EMBXSFAIL));
    // the failed read stopped at its second block
    EXPECT_EQ(Matching(second.logLines(), "READ "),
              (std::vector<std::string>{log::Read(1, 0, 100), log::Read(1, 100, 100),
                                        log::Read(1, 0, 100), log::Read(1, 100, 100),
                                        log::Read(1, 200, 100)}));
}

TEST(MainRoad, AFailingPollAddsOneConsoleLinePerTick) {
    DriveSim sim = DriveSim::Tcp({"--exception", "0,read"});
    const std::string script = OpenTcp(sim.port()) +
                               "print 6 2 lines\n"
                               // two failed polls after the open's line
                               "commit 6/15/0 4 1\nwaitfor 6 2 lines 3 10000\ncommit 6/15/0 4 0\n"
                               "print 6 2 lines\n";
    const RunResult r = RunQuillon(script);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    const auto sizes = ConsoleSizes(r);
    ASSERT_EQ(sizes.size(), 2u) << Dump(r);
    const auto reads = Matching(sim.logLines(), "READ ");
    EXPECT_GE(reads.size(), 2u);
    for (const auto& l : reads) EXPECT_EQ(l, log::Read(1, 0, 100));
    EXPECT_EQ(sizes[1] - sizes[0], static_cast<int>(reads.size()));
}

TEST(MainRoad, WriteAllAndConfirmedCommands) {
    DriveSim sim = DriveSim::Tcp({"--set", "5=55", "--set", "150=7", "--set", "299=1234",
                                  "--exception", "57,write,times=1"});
    const std::string script = OpenTcp(sim.port()) +
                               "press 6 8\n"
                               "print 6 2 lines\n"
                               "press 6 7\n"  // fails at register 57
                               "print 6 2 lines\n"
                               "press 6 7\n"  // not blocked: the pop-up went
                               "answer confirm 0\npress 6 20\n"
                               "answer confirm 1\npress 6 20\n"
                               "answer confirm 0\npress 6 10\n"
                               "answer confirm 1\npress 6 10\n";
    const RunResult r = RunQuillon(script);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(r.stderrText.find("script blocked"), std::string::npos) << r.stderrText;
    auto value = [](int reg) { return reg == 5 ? 55 : reg == 150 ? 7 : reg == 299 ? 1234 : 0; };
    std::vector<std::string> expected;
    for (int i = 0; i <= 57; ++i) expected.push_back(log::Write(1, i, value(i)));
    for (int i = 0; i < 300; ++i) expected.push_back(log::Write(1, i, value(i)));
    expected.push_back(log::Write(1, 90, 1));
    expected.push_back(log::Write(1, 91, 1));
    EXPECT_EQ(Writes(sim), expected);
    const auto sizes = ConsoleSizes(r);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1], sizes[0] + 1);
    const std::string save =
        "dialog confirm \"保存参数至驱动器\" \"保存参数时请电机保持静止状态！\"";
    const std::string reset =
        "dialog confirm \"恢复出厂设置\" \"恢复出厂设置时请电机保持静止状态！\"";
    EXPECT_EQ(Matching(r.stdoutLines, "dialog "),
              (std::vector<std::string>{save, save, reset, reset}));
}

// Write all pauses 10 ms after each of its 300 writes, so it takes at least 3 s. Timed from
// the last look at the log that found no write to the program's end (its script closes the
// window once write all is over): the real span lies inside, whatever the test's own delays.
TEST(MainRoad, WriteAllPausesAfterEachWrite) {
    using Clock = std::chrono::steady_clock;
    DriveSim sim = DriveSim::Tcp({});
    const Workplace wp("mainroad");
    const TempDir run("mainroad-run");
    Process quillon = StartProgram(wp.work / "Quillon", wp.work, run.path(),
                                   OpenTcp(sim.port()) + "press 6 7\nclose 6\n", wp.env);
    Clock::time_point before = Clock::now();
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (!Writes(sim).empty() || !quillon.running()) break;
        before = now;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(quillon.waitExit(60s), 0);
    const auto took = Clock::now() - before;
    ASSERT_EQ(Writes(sim).size(), 300u);
    EXPECT_GE(took, 300 * 10ms);
}

// Hold-to-run: buttons 31 and 32 of P3 run on mouse-down and stop (register 18 := 6) once,
// whenever that press ends; a plain button slid off is no click.
struct HoldCase {
    const char* name;
    const char* actions;
    std::vector<int> commands;  // the values written to register 18, in order
    std::vector<int> oneShots;  // the values written to register 85
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

const HoldCase kHoldCases[] = {
    {"ReleasedOver", "press 6/14/3 31\n", {3, 6}, {}},
    {"ReleasedOutside", "pressout 6/14/3 31\n", {3, 6}, {}},
    {"FocusLost", "press 6/14/3 32 down\nkey 6/14/3 32 Tab\n", {4, 6}, {}},
    {"PageHidden", "press 6/14/3 31 down\nkey 6/14/3 31 Ctrl+Tab\n", {3, 6}, {}},
    // the press is over after Escape: moving the focus away stops nothing more
    {"EscapeOncePerPress",
     "press 6/14/3 32 down\nkey 6/14/3 32 Escape\nkey 6/14/3 32 Tab\n",
     {4, 6},
     {}},
    {"TwoPresses", "pressout 6/14/3 31\npress 6/14/3 32\n", {3, 6, 4, 6}, {}},
    // other buttons: mouse-down still sends, sliding off cancels the click
    {"PlainButtonSlidOff", "pressout 6/14/3 13\npressout 6/14/3 14\npress 6/14/3 14\n", {1}, {1}},
};

class HoldToRun : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HoldToRun, StopsWheneverThePressEnds) {
    const HoldCase& c = GetParam();
    DriveSim sim = DriveSim::Tcp({});
    const RunResult r = RunQuillon(OpenTcp(sim.port()) + c.actions + "print 6 6 dimmed\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(r.stderrText.find("script"), std::string::npos) << r.stderrText;
    std::vector<std::string> commands, oneShots;
    for (int v : c.commands) commands.push_back(log::Write(1, 18, v));
    for (int v : c.oneShots) oneShots.push_back(log::Write(1, 85, v));
    EXPECT_EQ(Matching(sim.logLines(), "WRITE slave=1 reg=18 "), commands);
    EXPECT_EQ(Matching(sim.logLines(), "WRITE slave=1 reg=85 "), oneShots);
    EXPECT_EQ(Writes(sim).size(), commands.size() + oneShots.size());
}

INSTANTIATE_TEST_SUITE_P(Buttons, HoldToRun, ::testing::ValuesIn(kHoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
