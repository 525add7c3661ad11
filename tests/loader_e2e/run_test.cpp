// Programming runs of the real loader against the drive simulator on a socat pty pair: the
// log lines of each outcome, what reached the drive, the update count and the stop.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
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
        "press 1 24\nwaitfor 2 2 \"" + std::string(kSuccess) +
        "\" 20000\nwaitfor 2 3 dimmed 0 5000\n"
        "waitfor 2 4 visible 0 5000\nprint 2 2\nprint 2 3 dimmed\nprint 2 4 visible\nprint 2 4\n"
        "print 1 11\npress 2 3\n"
        "press 1 24\nwaitfor 2 2 \"" +
        kSuccess +
        "\" 20000\nwaitfor 2 3 dimmed 0 5000\n"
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
    {"EraseRefused",
     14,
     {"--erase-refuse"},
     true,
     {kConnecting, kConnected, kErasing, "擦除失败！"},
     0},
    {"RecordRefused",
     15,
     {"--record-refuse", "5"},
     true,
     {kConnecting, kConnected, kErasing, kErased, kHexStart, "Flash program fail!"},
     6},
    {"RecordReplyShort",
     16,
     {"--record-short", "3"},
     true,
     {kConnecting, kConnected, kErasing, kErased, kHexStart, "Echo fail"},
     4},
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
    EXPECT_EQ(Printed(r, "2 2"),
              (Lines{kConnecting, kConnected, kErasing, kErased, kEhexStart, kSuccess}));
    EXPECT_EQ(Printed(r, "1 11"), Lines{"1"});
    EXPECT_EQ(bench.recordLines(), RecordFileLines(bench.firmware));
}

// The loader's panel file with one piece of text replaced, in the loader's working folder
// (where a panel file is looked for first).
void WritePanelFileWith(const LoaderHome& home, const std::string& from, const std::string& to) {
    std::string text = ReadFileText(DistDir() / "DSP" / "Orvane Loader.uir");
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(home.root() / "Orvane Loader.uir", std::ios::binary) << text;
}

// Without its pop-up, or with a pop-up that lacks its progress bar, no run starts: nothing
// reaches the drive, a message says why, the main panel goes on working, and both ways out
// end the program normally.
TEST(LoaderRun, WithoutAUsablePopupNothingStartsAndTheProgramEndsCleanly) {
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"\"resource\": 2,", "\"resource\": 92,", "进度窗口无法载入。"},
        {"{\"id\": 4, \"name\": \"PROGRESS_BAR\"", "{\"id\": 94, \"name\": \"PROGRESS_BAR\"",
         "进度窗口缺少进度条。"},
    };
    for (const Case& c : cases) {
        for (const char* end : {"press 1 27\n", "close 1\n"}) {
            SCOPED_TRACE(std::string(c.message) + " " + end);
            Bench bench(36);
            WritePanelFileWith(bench.home, c.from, c.to);
            RunResult r =
                bench.run("press 1 24\npress 1 24\ncommit 1 7 5\nprint 1 7\n" + std::string(end));
            ASSERT_EQ(r.exitCode, 0) << r.stderrText;
            EXPECT_EQ(r.stderrText.find("terminate"), std::string::npos) << r.stderrText;
            Lines dialogs = Dialogs(r);
            ASSERT_EQ(dialogs.size(), 2u);
            const std::string expected =
                std::string("dialog message \"无法开始更新！\" \"") + c.message;
            EXPECT_EQ(dialogs[0].rfind(expected, 0), 0u) << dialogs[0];
            EXPECT_EQ(dialogs[1].rfind(expected, 0), 0u) << dialogs[1];
            EXPECT_EQ(Printed(r, "1 7"), Lines{"5"});
            EXPECT_EQ(bench.home.readDriveFile("OrvaneLoader.properties"),
                      "hexFileName=D:\\fw.hex\ndefaultPorts=05\n");
            EXPECT_EQ(bench.sim->logCount(), 1u) << "only the LISTEN line: nothing was sent";
        }
    }
}

// The user ends a run in each of its states; the program then ends with 0 by Exit or by the
// window's close box. While the drive is erased or programmed a close is refused: the run goes
// on to its end, and the pop-up keeps its log until OK.
struct StopCase {
    const char* name;
    int port;
    std::vector<std::string> simArgs;
    std::string reach;     // script lines that wait for the state
    std::string okDimmed;  // OK's dimming in that state
    std::string stop;      // the line that ends the run
    std::string end;       // the line that ends the program
    const char* count;     // successful updates
    bool erased;
    // When the stop is refused: the last line of the run, which ends on its own; OK ends it.
    const char* outcome;
};

const char* const kCloseRefused = "正在更新，请等待更新结束后按OK关闭！";
std::string AfterRefusal(const char* outcome) {
    return std::string("waitfor 2 2 \"") + outcome +
           "\" 60000\nwaitfor 2 3 dimmed 0 5000\nprint 2 2\npress 2 3\n";
}

const StopCase kStops[] = {
    {"Connecting",
     41,
     {"--delay", "92,write,ms=900"},
     "waitfor 2 2 \"连接至驱动器\" 5000\n",
     "0",
     "press 2 3\n",
     "press 1 27\n",
     "0",
     false,
     nullptr},
    {"Erasing",
     42,
     {"--erase-delay", "1500"},
     "waitfor 2 2 \"擦除Flash...\" 10000\nwaitfor 2 3 dimmed 1 5000\n",
     "1",
     "close 2\nclose 2\n",
     "close 1\n",
     "1",
     true,
     kSuccess},
    {"Programming",
     43,
     {},
     "waitfor 2 2 \"开始更新，请不要关闭电源!\" 10000\n",
     "1",
     "close 2\n",
     "press 1 27\n",
     "1",
     true,
     kSuccess},
    {"ProgrammingThatFails",
     49,
     {"--record-refuse", "90"},
     "waitfor 2 2 \"开始更新，请不要关闭电源!\" 10000\n",
     "1",
     "close 2\n",
     "press 1 27\n",
     "0",
     true,
     "Flash program fail!"},
    {"Ended",
     44,
     {},
     "waitfor 2 2 \"更新成功！请掉电后再重新上电！\" 20000\nwaitfor 2 3 dimmed 0 5000\n",
     "0",
     "close 2\n",
     "close 1\n",
     "1",
     true,
     nullptr},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class LoaderRunStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(LoaderRunStop, EndsTheRunThenTheProgramWithZero) {
    const StopCase& c = GetParam();
    Bench bench(c.port, c.simArgs);
    // Enough records for the programming pass to last a while.
    bench.firmware = {{0x04, 0x0000, {0x00, 0x3F}}};
    for (int i = 0; i < 120; ++i)
        bench.firmware.push_back({0x00, 0x6000 + 16 * i, std::vector<std::uint8_t>(16, 0x11)});
    bench.firmware.push_back({0x01, 0x0000, {}});
    bench.home.writeDriveFile("fw.hex", HexFile(bench.firmware));
    RunResult r = bench.run("press 1 24\n" + c.reach + "print 2 3 dimmed\n" + c.stop +
                            (c.outcome ? AfterRefusal(c.outcome) : "") + "print 1 11\n" + c.end);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText.find("terminate"), std::string::npos) << r.stderrText;
    EXPECT_EQ(Printed(r, "2 3 dimmed"), Lines{c.okDimmed});
    EXPECT_EQ(Printed(r, "1 11"), Lines{c.count});
    EXPECT_EQ(bench.simLogged("ERASE"), c.erased);
    if (std::string(c.count) == "1") {
        EXPECT_EQ(bench.recordLines(), RecordFileLines(bench.firmware));
    } else if (!c.outcome) {
        EXPECT_TRUE(bench.recordLines().empty());
    }
    if (c.outcome) {
        // the refusal is said once, and the outcome is still there to be read
        const Lines log = Printed(r, "2 2");
        ASSERT_FALSE(log.empty()) << Dump(r);
        EXPECT_EQ(log.back(), c.outcome);
        EXPECT_EQ(std::count(log.begin(), log.end(), kCloseRefused), 1) << Dump(r);
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, LoaderRunStop, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

// A pseudo-terminal whose master end the test holds, playing the drive itself; the loader
// opens the other end by its name. The test keeps that end open too, so bytes written before
// the loader opens it wait in its input.
class HeldPty {
  public:
    HeldPty() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        name_ = ttyname(slave_);
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
    ~HeldPty() {
        close(master_);
        close(slave_);
    }
    const std::string& name() const { return name_; }
    // The settings of the line as the loader left them (a pty's master reports its slave's).
    termios settings() const {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }
    std::vector<std::uint8_t> read(size_t count, std::chrono::milliseconds timeout) const {
        std::vector<std::uint8_t> got;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{master_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            std::uint8_t buffer[64];
            ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    void write(const std::vector<std::uint8_t>& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

// The line settings and the slave address of the main panel are the ones the handshake goes
// out with. (A pty keeps no parity bit: odd parity shows as PARODD, none and even alike.)
TEST(LoaderRun, TheHandshakeUsesThePanelsLineSettingsAndSlave) {
    struct Setting {
        int baud;
        speed_t speed;
        int parity;
        int stopBits;
        int slave;
    };
    const Setting settings[] = {
        {9600, B9600, 0, 1, 2},
        {19200, B19200, 1, 2, 7},
        {57600, B57600, 2, 2, 247},
        {115200, B115200, 1, 1, 1},
    };
    HeldPty line;
    LoaderHome home;
    home.writeDriveFile("fw.hex", HexFile(TestFirmware()));
    home.writeProperties("D:\\fw.hex", 45);
    std::string script;
    for (const Setting& s : settings)
        script += "commit 1 10 " + std::to_string(s.baud) + "\ncommit 1 9 " +
                  std::to_string(s.parity) + "\ncommit 1 8 " + std::to_string(s.stopBits) +
                  "\ncommit 1 29 " + std::to_string(s.slave) +
                  "\npress 1 24\nwaitfor 2 2 \"连接失败，无响应!\" 5000\npress 2 3\n";
    script += "close 1\n";
    auto run = std::async(std::launch::async, [&] {
        return home.run(script, {{"QD57_COM45", line.name()}});
    });
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.baud);
        std::vector<std::uint8_t> request = line.read(8, 20s);
        ASSERT_EQ(request.size(), 8u);
        termios t = line.settings();
        EXPECT_EQ(request[0], s.slave);
        EXPECT_EQ((std::vector<std::uint8_t>(request.begin() + 1, request.begin() + 6)),
                  (std::vector<std::uint8_t>{0x06, 0x00, 0x5C, 0x00, 0x01}));
        EXPECT_EQ(cfgetospeed(&t), s.speed);
        EXPECT_EQ(cfgetispeed(&t), s.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, s.stopBits == 2);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, s.parity == 1);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    }
    RunResult r = run.get();
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
}

// Bytes that wait in the line's input before the handshake are not taken for its reply.
TEST(LoaderRun, StaleInputIsNotTakenForTheHandshakeReply) {
    HeldPty line;
    line.write({0x01, 0x03, 0x02, 0x00, 0x00, 0xB8, 0x44, 0x11});
    LoaderHome home;
    home.writeDriveFile("fw.hex", HexFile(TestFirmware()));
    home.writeProperties("D:\\fw.hex", 46);
    auto run = std::async(std::launch::async, [&] {
        return home.run(RunScript("擦除失败！"), {{"QD57_COM46", line.name()}});
    });
    std::vector<std::uint8_t> request = line.read(8, 20s);
    ASSERT_EQ(request.size(), 8u);
    line.write(request);  // the echo
    std::vector<std::uint8_t> erase = line.read(1, 10s);
    ASSERT_EQ(erase.size(), 1u);
    line.write({erase[0], 0x01});  // refused: the run ends there
    RunResult r = run.get();
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Printed(r, "2 2"), (Lines{kConnecting, kConnected, kErasing, "擦除失败！"}));
}

// The simulator answers its own slave address only; the handshake reaches the one chosen.
TEST(LoaderRun, TheChosenSlaveAnswers) {
    Bench bench(47, {"--slave", "9"});
    RunResult r = bench.run(RunScript(kSuccess, "commit 1 29 9\n"));
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Printed(r, "2 2"),
              (Lines{kConnecting, kConnected, kErasing, kErased, kHexStart, kSuccess}));
    EXPECT_TRUE(bench.simLogged("WRITE slave=9 reg=92 value=1"));
}

struct RefusedFile {
    const char* name;
    int port;
    bool ehex;
    std::vector<Record> records;
};

std::vector<RefusedFile> RefusedFiles() {
    std::vector<Record> noEnd = TestFirmware();
    noEnd.pop_back();
    std::vector<Record> noData{{0x04, 0x0000, {0x00, 0x3F}}, {0x01, 0x0000, {}}};
    return {{"HexEmpty", 31, false, {}},
            {"HexWithoutEndOfFile", 32, false, noEnd},
            {"HexWithoutData", 33, false, noData},
            {"EhexWithoutEndOfFile", 34, true, noEnd},
            {"EhexWithoutData", 35, true, noData}};
}

void PrintTo(const RefusedFile& c, std::ostream* os) { *os << c.name; }

class LoaderRunRefusedFile : public ::testing::TestWithParam<RefusedFile> {};

// A file with nothing to program or without its end fails the check before anything is erased.
TEST_P(LoaderRunRefusedFile, FailsTheCheckAndErasesNothing) {
    const RefusedFile& c = GetParam();
    const std::uint8_t key[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                  0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
    Bench bench(c.port);
    const std::string name = c.ehex ? "fw.ehex" : "fw.hex";
    bench.home.writeDriveFile(name, c.ehex ? EhexFile(c.records, key) : HexFile(c.records));
    bench.home.writeProperties("D:\\" + name, c.port);
    const std::string checkFailed = "程序文件校验出错！";
    RunResult r = bench.run(RunScript(checkFailed, c.ehex ? "commit 1 28 1\n" : ""),
                            {{"ORVANE_AES_KEY", "2B7E151628AED2A6ABF7158809CF4F3C"}});
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Printed(r, "2 2"), (Lines{kConnecting, kConnected, "File crc error!", checkFailed}));
    EXPECT_EQ(Printed(r, "1 11"), Lines{"0"});
    EXPECT_FALSE(bench.simLogged("ERASE"));
    EXPECT_TRUE(bench.recordLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Loader, LoaderRunRefusedFile, ::testing::ValuesIn(RefusedFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// Ways the firmware file can change behind the loader's back while the drive erases.
enum class Change {
    kRecordChanged,
    kRecordsMoved,
    kRecordsRemoved,
    kRecordsAdded,
    kEmptied,
    kReplaced,
    kNamedPipe
};

struct ChangeCase {
    const char* name;
    int port;
    Change change;
};

const ChangeCase kChanges[] = {
    {"RecordChanged", 21, Change::kRecordChanged},
    {"RecordsMoved", 22, Change::kRecordsMoved},
    {"RecordsRemoved", 23, Change::kRecordsRemoved},
    {"RecordsAdded", 24, Change::kRecordsAdded},
    {"Emptied", 25, Change::kEmptied},
    {"Replaced", 26, Change::kReplaced},
    {"NamedPipe", 27, Change::kNamedPipe},
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

void ApplyChange(const Bench& bench, Change change) {
    const fs::path path = bench.home.drive() / "fw.hex";
    std::vector<Record> records = bench.firmware;  // 04, eight data records, one more, EOF
    switch (change) {
        case Change::kRecordChanged:  // a good record with other data
            records[3].data[5] ^= 0xFF;
            break;
        case Change::kRecordsMoved:  // good records at addresses of a sector that was not erased
            for (Record& r : records)
                if (r.type == 0) r.address -= 0x2000;
            break;
        case Change::kRecordsRemoved:
            records.erase(records.begin() + 2, records.begin() + 7);
            break;
        case Change::kRecordsAdded:
            records.insert(records.end() - 1, {0x00, 0x6100, {1, 2, 3, 4}});
            records.insert(records.end() - 1, {0x00, 0x4000, {5, 6, 7, 8}});
            break;
        case Change::kEmptied: bench.home.writeDriveFile("fw.hex", ""); return;
        case Change::kReplaced: {
            for (Record& r : records)
                if (r.type == 0) r.data.assign(r.data.size(), 0x5A);
            const fs::path fresh = bench.home.drive() / "fresh.hex";
            std::ofstream(fresh, std::ios::binary) << HexFile(records);
            fs::rename(fresh, path);
            return;
        }
        case Change::kNamedPipe:
            fs::remove(path);
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            return;
    }
    bench.home.writeDriveFile("fw.hex", HexFile(records));  // in place: the same file
}

class LoaderRunFileChange : public ::testing::TestWithParam<ChangeCase> {};

// The drive gets the records that were checked and nothing else, whatever happens to the file
// after its check; the run reports the update of exactly those records.
TEST_P(LoaderRunFileChange, OnlyTheCheckedRecordsReachTheDrive) {
    const ChangeCase& c = GetParam();
    // The erase takes long enough for the file to be changed meanwhile.
    Bench bench(c.port, {"--erase-delay", "1500"});
    auto run = std::async(std::launch::async, [&] { return bench.run(RunScript(kSuccess)); });
    ASSERT_TRUE(bench.sim->waitForLog("ERASE mask=0x01", 20s));
    ApplyChange(bench, c.change);
    RunResult r = run.get();
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Printed(r, "2 2"),
              (Lines{kConnecting, kConnected, kErasing, kErased, kHexStart, kSuccess}));
    EXPECT_EQ(Printed(r, "1 11"), Lines{"1"});
    EXPECT_EQ(bench.recordLines(), RecordFileLines(bench.firmware));
}

INSTANTIATE_TEST_SUITE_P(Loader, LoaderRunFileChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace loader_e2e
