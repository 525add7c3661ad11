// Programming runs of the real loader against the drive simulator on a socat pty pair: the
// log lines of each outcome, what reached the drive, the update count and the stop.
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "loader_fixture.h"

namespace loader_e2e {
namespace {

using Lines = std::vector<std::string>;

const char* const kConnecting = "连接至驱动器";
const char* const kConnected = "连接成功！";
const char* const kErasing = "擦除Flash...";
const char* const kErased = "擦除完成！";
const char* const kHexStart = "开始更新，请不要关闭电源!";
const char* const kEhexStart = "开始更新，请勿关闭电源！";
const char* const kSuccess = "更新成功！请掉电后再重新上电！";

// One run from the programming button to its end state, then OK and the window's close.
std::string RunScript(const std::string& lastLine, const std::string& before = "") {
    return before + "press 1 24\n" + "waitfor 2 2 \"" + lastLine + "\" 20000\n" +
           // the end state follows the last line
           "waitfor 2 3 dimmed 0 5000\nwaitfor 2 4 visible 0 5000\n"
           "print 2 2\nprint 2 3 dimmed\nprint 2 4 visible\nprint 2 4\n"
           "press 2 3\nprint 1 11\nclose 1\n";
}

// A loader home with the test firmware as D:\fw.hex and the port `port` chosen, a pty pair and
// (unless `withDrive` is false) the simulator on its far end.
struct Bench {
    explicit Bench(int port, std::vector<std::string> simArgs = {}, bool withDrive = true)
        : port(port) {
        home.writeDriveFile("fw.hex", HexFile(firmware));
        home.writeProperties("D:\\fw.hex", port);
        if (withDrive) {
            simArgs.insert(simArgs.end(), {"--records", records().string()});
            sim.emplace(DriveSim::Rtu(pty.a(), simArgs));
        }
    }
    fs::path records() const { return home.root() / "records.txt"; }
    Lines recordLines() const { return SplitLines(ReadFileText(records())); }
    std::map<std::string, std::string> env() const {
        return {{"QD57_COM" + std::to_string(port), pty.b()}};
    }
    RunResult run(const std::string& script, std::map<std::string, std::string> extra = {}) const {
        auto e = env();
        e.insert(extra.begin(), extra.end());
        return home.run(script, e);
    }
    bool simLogged(const std::string& prefix) const {
        for (const std::string& l : sim->logLines())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }

    int port;
    std::vector<Record> firmware = TestFirmware();
    LoaderHome home;
    PtyPair pty;
    std::optional<DriveSim> sim;
};

Lines FirstRecords(const std::vector<Record>& firmware, size_t count) {
    Lines all = RecordFileLines(firmware);
    all.resize(std::min(count, all.size()));
    return all;
}

TEST(LoaderRun, TwoGoodRunsInARow) {
    Bench bench(11);
    const Lines expected{kConnecting, kConnected, kErasing, kErased, kHexStart, kSuccess};
    RunResult r = bench.run(
        "press 1 24\nwaitfor 2 2 \"" + std::string(kSuccess) + "\" 20000\nwaitfor 2 3 dimmed 0 5000\n"
        "waitfor 2 4 visible 0 5000\nprint 2 2\nprint 2 3 dimmed\nprint 2 4 visible\nprint 2 4\n"
        "print 1 11\npress 2 3\n"
        "press 1 24\nwaitfor 2 2 \"" + kSuccess + "\" 20000\nwaitfor 2 3 dimmed 0 5000\n"
        "print 2 2\npress 2 3\nprint 1 11\n"
        "press 1 25\nprint 1 11\nclose 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    Lines log = Printed(r, "2 2");
    Lines twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(log, twice);  // the second pop-up starts with an empty log
    EXPECT_EQ(Printed(r, "2 3 dimmed"), Lines{"0"});
    EXPECT_EQ(Printed(r, "2 4 visible"), Lines{"0"});
    EXPECT_EQ(Printed(r, "2 4"), Lines{"0"});
    EXPECT_EQ(Printed(r, "1 11"), (Lines{"1", "2", "0"}));

    Lines sent = RecordFileLines(bench.firmware);
    Lines sentTwice = sent;
    sentTwice.insert(sentTwice.end(), sent.begin(), sent.end());
    EXPECT_EQ(bench.recordLines(), sentTwice);
    EXPECT_EQ(bench.sim->waitForSequence({"ERASE mask=0x01", "ERASE mask=0x01"}, 1s), 2u);
}

// While the progress pop-up is up the main panel takes no input, and none of it is kept for
// after the pop-up: one run, the count not cleared, the file type unchanged.
TEST(LoaderRun, MainPanelInputDuringARunIsDropped) {
    Bench bench(21);
    RunResult r = bench.run("press 1 24\nwaitfor 2 2 \"" + std::string(kErasing) +
                            "\" 20000\n"
                            "press 1 24\npress 1 25\ncommit 1 28 1\n"
                            "waitfor 2 2 \"" +
                            kSuccess +
                            "\" 20000\nwaitfor 2 3 dimmed 0 5000\n"
                            "press 2 3\nprint 1 11\nprint 1 28\nclose 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(SplitLines(r.stderrText),
              (Lines{"script blocked: press 1 24", "script blocked: press 1 25",
                     "script blocked: commit 1 28 1"}));
    EXPECT_EQ(Printed(r, "1 11"), Lines{"1"});
    EXPECT_EQ(Printed(r, "1 28"), Lines{"0"});
    EXPECT_EQ(bench.recordLines(), RecordFileLines(bench.firmware));
}

struct FailureCase {
    const char* name;
    int port;
    std::vector<std::string> simArgs;
    bool withDrive;
    Lines log;
    size_t framesSent;  // frames the drive received
};

const FailureCase kFailures[] = {
    {"DriveAbsent", 12, {}, false, {kConnecting, "连接失败，无响应!"}, 0},
    {"WrongEcho", 13, {"--boot-wrong-echo"}, true, {kConnecting, "连接失败，不识别的驱动器!"}, 0},
    {"EraseRefused", 14, {"--erase-refuse"}, true,
     {kConnecting, kConnected, kErasing, "擦除失败！"}, 0},
    {"RecordRefused", 15, {"--record-refuse", "5"}, true,
     {kConnecting, kConnected, kErasing, kErased, kHexStart, "Flash program fail!"}, 6},
    {"RecordReplyShort", 16, {"--record-short", "3"}, true,
     {kConnecting, kConnected, kErasing, kErased, kHexStart, "Echo fail"}, 4},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LoaderRunFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoaderRunFailure, EndsWithItsLogLineAndNoCount) {
    const FailureCase& c = GetParam();
    Bench bench(c.port, c.simArgs, c.withDrive);
    RunResult r = bench.run(RunScript(c.log.back()));
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Printed(r, "2 2"), c.log);
    EXPECT_EQ(Printed(r, "2 3 dimmed"), Lines{"0"});
    EXPECT_EQ(Printed(r, "2 4 visible"), Lines{"0"});
    EXPECT_EQ(Printed(r, "1 11"), Lines{"0"});
    if (c.withDrive) {
        EXPECT_EQ(bench.recordLines(), FirstRecords(bench.firmware, c.framesSent));
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, LoaderRunFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderRun, OkWhileConnectingEndsBeforeTheErase) {
    // The drive answers the handshake late (still within the loader's 1 s), so OK comes while
    // the worker is connecting.
    Bench bench(17, {"--delay", "92,write,ms=900"});
    RunResult r = bench.run("press 1 24\nwaitfor 2 2 \"" + std::string(kConnecting) +
                            "\" 5000\npress 2 3\nprint 1 11\nclose 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Printed(r, "1 11"), Lines{"0"});
    EXPECT_TRUE(bench.simLogged("WRITE slave=1 reg=92 value=1"));
    EXPECT_FALSE(bench.simLogged("ERASE"));
    EXPECT_TRUE(bench.recordLines().empty());
}

TEST(LoaderRun, EncipheredFileWithKeySetting) {
    const std::uint8_t key[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                  0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
    Bench bench(18);
    bench.home.writeDriveFile("fw.ehex", EhexFile(bench.firmware, key));
    bench.home.writeProperties("D:\\fw.ehex", 18);
    RunResult r = bench.run(RunScript(kSuccess, "commit 1 28 1\n"),
                            {{"ORVANE_AES_KEY", "2B7E151628AED2A6ABF7158809CF4F3C"}});
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Printed(r, "2 2"), (Lines{kConnecting, kConnected, kErasing, kErased, kEhexStart, kSuccess}));
    EXPECT_EQ(Printed(r, "1 11"), Lines{"1"});
    EXPECT_EQ(bench.recordLines(), RecordFileLines(bench.firmware));
}

TEST(LoaderRun, FileChangedAfterTheCheckIsNotSent) {
    // The erase takes long enough for the file to be changed behind the loader's back.
    Bench bench(19, {"--erase-delay", "1500"});
    const std::string expectedLast = "Firmware file changed since the check: record 4 is bad";
    auto run = std::async(std::launch::async, [&] { return bench.run(RunScript(expectedLast)); });
    ASSERT_TRUE(bench.sim->waitForLog("ERASE mask=0x01", 10s));
    std::vector<Record> changed = bench.firmware;
    std::string text;
    for (size_t i = 0; i < changed.size(); ++i) {
        std::string line = RecordText(changed[i]);
        if (i == 3) line[12] = line[12] == '0' ? '1' : '0';  // a data digit; checksum now wrong
        text += line + "\r\n";
    }
    bench.home.writeDriveFile("fw.hex", text);
    RunResult r = run.get();
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Printed(r, "2 2"), (Lines{kConnecting, kConnected, kErasing, kErased, kHexStart, expectedLast}));
    EXPECT_EQ(Printed(r, "1 11"), Lines{"0"});
    EXPECT_EQ(bench.recordLines(), FirstRecords(bench.firmware, 3));
}

}  // namespace
}  // namespace loader_e2e
