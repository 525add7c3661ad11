// The real configurator under an automation script: start-up, title and tool tips, the
// message console, opening and closing the Modbus link over TCP and over RTU against the
// drive simulator, the failed opens, and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace fs = std::filesystem;

const char* const kEnglishTips[][2] = {
    {"13", "Communication Setup"}, {"8", "Upload Data"},
    {"7", "Download Data"},        {"20", "Save to Driver"},
    {"10", "Reset to Default"},    {"12", "Save To Disk"},
    {"11", "Read from Disk"},      {"6", "Stop"},
    {"9", "Motion Profile"},
};
const char* const kChineseTips[][2] = {
    {"13", "通讯设置"},     {"8", "上传数据"},      {"7", "下载数据"},
    {"20", "保存至驱动器"}, {"10", "恢复出厂设置"}, {"12", "保存至硬盘"},
    {"11", "从硬盘读取"},   {"6", "停止电机运行"},  {"9", "运动轨迹计算器"},
};

// The value of the first printed line "HEAD = VALUE".
std::optional<std::string> Printed(const RunResult& r, const std::string& head) {
    const std::string prefix = head + " = ";
    for (const auto& l : r.stdoutLines)
        if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
    return std::nullopt;
}

// The lines of a printed text box, top first ("HEAD [i] = TEXT").
std::vector<std::string> TextBox(const RunResult& r, const std::string& head) {
    std::vector<std::string> out;
    const std::string prefix = head + " [";
    for (const auto& l : r.stdoutLines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(l.find("] = ") + 4));
    return out;
}

TEST(QuillonTcp, OpenCloseRefusedConsoleOrderTitleTipsAndExit) {
    DriveSim sim = DriveSim::Tcp();
    const RefusedPort refused;
    Workplace wp("quillon-link");
    std::string script = "print 6 title\n";
    for (const auto& tip : kEnglishTips) script += std::string("print 6 ") + tip[0] + " tooltip\n";
    script +=
        "print 5 visible\n"
        "press 6 13\n"
        "print 6 visible\n"
        "print 5 visible\n"
        "commit 5/2/1 2 127.0.0.1\n"
        "commit 5/2/1 3 " +
        std::to_string(refused.port()) +
        "\n"
        "press 5/2/1 4\n"
        "print 5/2/1 4\n"
        "print 5 visible\n"
        "print 6 2\n"
        "commit 5/2/1 3 " +
        std::to_string(sim.port()) +
        "\n"
        "press 5/2/1 4\n"
        "print 5/2/1 4\n"
        "print 5 visible\n"
        "press 6 13\n"
        "press 5/2/1 4\n"
        "print 5 visible\n"
        "print MAIN 2\n"
        "press 6 3\n"
        "print 6 2 lines\n"
        "press 5/2/1 4\n"
        "print 6 MAIN_CONSOLE\n"
        "press 6 13\n"  // the good open hid the setup panel: bring it back to close the link
        "press 5/2/1 4\n"
        "close 6\n";
    RunResult r = wp.run(script);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);

    EXPECT_EQ(Printed(r, "6 title"), "Quill Build ver 1.0.0.44") << Dump(r);
    for (const auto& tip : kEnglishTips)
        EXPECT_EQ(Printed(r, std::string("6 ") + tip[0] + " tooltip"), tip[1]) << tip[0];

    // the setup panel is hidden at start, shown by its button, still shown after the refused
    // open, hidden by the good open and left as it is by the close
    EXPECT_EQ(AllPrinted(r, "5 visible"), (std::vector<std::string>{"0", "1", "1", "0", "1"}));
    EXPECT_EQ(Printed(r, "6 visible"), "1");
    // the refused open put the toggle back to 0; the good one left it on
    EXPECT_EQ(AllPrinted(r, "5/2/1 4"), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(TextBox(r, "6 2"),
              (std::vector<std::string>{"Connection failed: TCP/IP setup failed."}));
    // newest on top
    EXPECT_EQ(TextBox(r, "MAIN 2"),
              (std::vector<std::string>{"ModBus/TCP Close", "ModBus/TCP Open",
                                        "Connection failed: TCP/IP setup failed."}));
    EXPECT_EQ(Printed(r, "6 2 lines"), "0");
    EXPECT_EQ(TextBox(r, "6 MAIN_CONSOLE"), (std::vector<std::string>{"ModBus/TCP Open"}));
    EXPECT_EQ(r.stderrText.find("script"), std::string::npos) << r.stderrText;
    // each open made a connection and each close ended it; the simulator may take the second
    // connection before it reads the end of the first (a poll request was still on its way)
    namespace ll = drive_sim::logline;
    EXPECT_EQ(sim.waitForSequence({ll::Connect(1), ll::Disconnect(1)}), 2u);
    EXPECT_EQ(sim.waitForSequence({ll::Connect(2), ll::Disconnect(2)}), 2u);
    EXPECT_FALSE(sim.waitForLog(ll::Connect(3), 0ms));
}

// A commit on the RTU toggle, then what it left: toggle, setup panel, console; then the end.
const char* const kOpenRtuShowAndClose =
    "press 5/2/0 6\n"
    "print 5/2/0 6\n"
    "print 5 visible\n"
    "print 6 2\n"
    "close 6\n";

// The RTU link's frame traces reach standard output while the program waits, not only at its
// end: a technician follows them in a log, and a program that is killed keeps what it traced.
TEST(QuillonRtu, FrameTracesLeaveWhileTheProgramWaits) {
    PtyPair pty;
    DriveSim sim = DriveSim::Rtu(pty.b());
    Workplace wp("quillon-link");
    wp.env["QD57_COM5"] = pty.a();
    TempDir run("quillon-link-run");
    // a read all, then nothing printed until the end
    Process quillon = StartProgram(wp.work / "Quillon", wp.work, run.path(),
                                   "press 6 13\ncommit 5/2/0 2 5\npress 5/2/0 6\n"
                                   "waitfor 6 8 dimmed 0 5000\npress 6 8\nwait 60000\nclose 6\n",
                                   wp.env);
    // the reply of slave 1 to a read of 100 registers: 200 bytes
    const bool traced = quillon.waitForLine(std::regex("^<01><03><C8>.*"), 20s).has_value();
    std::string log;
    for (const auto& l : sim.logLines()) log += l + "\n";
    EXPECT_TRUE(traced) << quillon.stdoutText() << quillon.stderrText() << "--- drive\n" << log;
    quillon.terminate();
}

TEST(QuillonRtu, OpenCrossCloseReopenAndPortWithoutDevice) {
    PtyPair pty;
    DriveSim sim = DriveSim::Rtu(pty.b(), {"--slave", "7"});
    Workplace wp("quillon-link");
    wp.env["QD57_COM5"] = pty.a();
    wp.env["QD57_COM7"] = (wp.dir / "no-such-device").string();
    RunResult r = wp.run(
        "commit 6 17 7\n"
        "press 6 13\n"
        "commit 5/2/0 7 " +
        std::to_string(kResponseTimeoutMs) +
        "\n"
        "commit 5/2/0 2 5\n"
        "press 5/2/0 6\n"
        "print 5 visible\n"
        "print 5/2/0 6\n"
        // a request over the open link goes to the slave address of the main panel
        "waitfor 6 8 dimmed 0 10000\n"
        "press 6 8\n"
        // the TCP toggle closes the RTU link and names its own transport
        "press 6 13\n"
        "press 5/2/1 4\n"
        "print 5/2/1 4\n"
        "print 5/2/0 6\n"
        "print 5 visible\n"
        // a commit on the RTU toggle, still on, opens again (the press flips it to 0 first)
        "press 5/2/0 6\n"
        "press 6 13\n"
        "press 5/2/0 6\n"
        // COM 7 names a device that does not exist
        "commit 5/2/0 2 7\n" +
        std::string(kOpenRtuShowAndClose));
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(AllPrinted(r, "5 visible"), (std::vector<std::string>{"0", "1", "1"})) << Dump(r);
    EXPECT_EQ(AllPrinted(r, "5/2/0 6"), (std::vector<std::string>{"1", "1", "0"}));
    EXPECT_EQ(Printed(r, "5/2/1 4"), "1");
    EXPECT_EQ(
        TextBox(r, "6 2"),
        (std::vector<std::string>{"Connection failed: COM port setup failed.", "ModBus/RTU Close",
                                  "ModBus/RTU Open", "ModBus/TCP Close", "ModBus/RTU Open"}))
        << Dump(r);
    EXPECT_EQ(r.stderrText.find("script"), std::string::npos) << r.stderrText;
    EXPECT_TRUE(sim.waitForLog(drive_sim::logline::Read(7, 0, 100)));
}

struct BaudCase {
    const char* name;
    const char* baud;
    const char* console;
};

void PrintTo(const BaudCase& c, std::ostream* os) { *os << c.name; }

// libmodbus would open the port at 9600 for a rate it has no line speed for; a pty takes any
// rate, so only the refusal keeps this open from succeeding. For 0 libmodbus gives no context.
const BaudCase kBaudCases[] = {
    {"UnknownRate", "12345", "Connection failed: COM port setup failed."},
    {"NegativeRate", "-9600", "Connection failed: COM port setup failed."},
    {"Zero", "0", "Unable to create the libmodbus context"},
};

class QuillonRtuBaud : public testing::TestWithParam<BaudCase> {};

TEST_P(QuillonRtuBaud, RateLibmodbusCannotSetIsRefused) {
    const BaudCase& c = GetParam();
    PtyPair pty;
    DriveSim sim = DriveSim::Rtu(pty.b());
    Workplace wp("quillon-link");
    wp.env["QD57_COM5"] = pty.a();
    std::ofstream(wp.work / "quillset.ini")
        << "[ComPort]\nComNum = 5\nComBaud = " << c.baud << "\n";
    RunResult r = wp.run("print 5/2/0 5\npress 6 13\n" + std::string(kOpenRtuShowAndClose));
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    ASSERT_EQ(Printed(r, "5/2/0 5"), c.baud) << Dump(r);
    EXPECT_EQ(Printed(r, "5/2/0 6"), "0");
    EXPECT_EQ(Printed(r, "5 visible"), "1");
    EXPECT_EQ(TextBox(r, "6 2"), (std::vector<std::string>{c.console}));
}

INSTANTIATE_TEST_SUITE_P(Table, QuillonRtuBaud, testing::ValuesIn(kBaudCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TimeoutCase {
    const char* name;
    const char* ms;
    std::vector<std::string> console;  // after the open, newest on top
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

// libmodbus keeps its own 0.5 s for a time-out it does not take; -2000 ms would otherwise
// wrap into a time-out of many years.
const TimeoutCase kTimeoutCases[] = {
    {"Zero", "0", {"ModBus/TCP Open", "Response timeout of 0 ms not accepted, using 500 ms"}},
    {"Negative", "-5", {"ModBus/TCP Open", "Response timeout of -5 ms not accepted, using 500 ms"}},
    {"NegativeWholeSeconds",
     "-2000",
     {"ModBus/TCP Open", "Response timeout of -2000 ms not accepted, using 500 ms"}},
    {"Positive", "150", {"ModBus/TCP Open"}},
    // the setup page's longest; beyond it a silent drive would freeze the window for days
    {"Longest", "60000", {"ModBus/TCP Open"}},
    {"BeyondTheLongest",
     "60001",
     {"ModBus/TCP Open", "Response timeout of 60001 ms too long, using 60000 ms"}},
    {"LargestNumber",
     "2147483647",
     {"ModBus/TCP Open", "Response timeout of 2147483647 ms too long, using 60000 ms"}},
};

class QuillonTimeout : public testing::TestWithParam<TimeoutCase> {};

TEST_P(QuillonTimeout, TimeoutLibmodbusDoesNotTakeIsNamed) {
    const TimeoutCase& c = GetParam();
    DriveSim sim = DriveSim::Tcp({"--set", "0=4321"});
    Workplace wp("quillon-link");
    std::ofstream(wp.work / "quillset.ini") << "[ComPort]\nComTimeOut = " << c.ms << "\n";
    RunResult r = wp.run("print 5/2/0 7\npress 6 13\ncommit 5/2/1 2 127.0.0.1\ncommit 5/2/1 3 " +
                         std::to_string(sim.port()) +
                         "\npress 5/2/1 4\nprint 6 2\n"
                         "waitfor 6 8 dimmed 0 10000\npress 6 8\nprint 6 2 lines\nclose 6\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    ASSERT_EQ(Printed(r, "5/2/0 7"), c.ms) << Dump(r);
    EXPECT_EQ(TextBox(r, "6 2"), c.console);
    // the link works with the time-out used: the read all adds no line
    EXPECT_EQ(Printed(r, "6 2 lines"), std::to_string(c.console.size()));
    EXPECT_TRUE(sim.waitForLog(drive_sim::logline::Read(1, 200, 100)));
}

INSTANTIATE_TEST_SUITE_P(Table, QuillonTimeout, testing::ValuesIn(kTimeoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A waitfor that runs out of time names itself on standard error and the script goes on;
// one that is met says nothing. Without a link the drive buttons stay dimmed.
TEST(QuillonScript, WaitforThatRunsOutOfTimeIsNamedAndTheScriptGoesOn) {
    Workplace wp("quillon-link");
    RunResult r = wp.run(
        "waitfor 6 8 dimmed 1 10000\n"
        "waitfor 6 8 dimmed 0 200\n"
        "print 6 8 dimmed\n"
        "close 6\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(Printed(r, "6 8 dimmed"), "1") << Dump(r);
    EXPECT_EQ(SplitLines(r.stderrText),
              (std::vector<std::string>{"script timeout: waitfor 6 8 dimmed 0 200"}))
        << Dump(r);
}

TEST(QuillonStartup, PanelFileWithoutMainPanelEndsWithMinusOneAndNoWindow) {
    Workplace wp("quillon-link");
    fs::remove(wp.work / "QD57.uir");
    std::ofstream(wp.work / "QD57.uir")
        << R"({"panels": [{"resource": 5, "name": "SETUP", "title": "setup", "controls": []}]})";
    RunResult r = wp.run("print 6 title\nclose 6\n");
    EXPECT_EQ(r.exitCode, 255) << Dump(r);
    EXPECT_FALSE(r.timedOut);
    // the event loop never ran, so the script printed nothing
    EXPECT_TRUE(r.stdoutLines.empty()) << Dump(r);
    EXPECT_NE(r.stderrText.find("cannot load panel 6"), std::string::npos) << r.stderrText;
}

struct LangCase {
    const char* name;
    int lang;
    bool chineseTips;
};

void PrintTo(const LangCase& c, std::ostream* os) { *os << c.name << " (" << c.lang << ")"; }

class QuillonToolTips : public testing::TestWithParam<LangCase> {};

TEST_P(QuillonToolTips, ChineseOnlyForSimplifiedChinese) {
    Workplace wp("quillon-link");
    std::ofstream(wp.work / "quillset.ini") << "[Language]\nLang = " << GetParam().lang << "\n";
    std::string script;
    for (const auto& tip : kEnglishTips) script += std::string("print 6 ") + tip[0] + " tooltip\n";
    script += "close 6\n";
    RunResult r = wp.run(script);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    const auto& tips = GetParam().chineseTips ? kChineseTips : kEnglishTips;
    for (const auto& tip : tips)
        EXPECT_EQ(Printed(r, std::string("6 ") + tip[0] + " tooltip"), tip[1]) << tip[0];
}

INSTANTIATE_TEST_SUITE_P(Lang, QuillonToolTips,
                         testing::Values(LangCase{"SimplifiedChinese", 2052, true},
                                         LangCase{"TraditionalChinese", 1028, false},
                                         LangCase{"English", 1033, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
