// Firmware files that the check pass must refuse whole, against the real loader and the drive
// simulator on a pty pair: a record hidden behind blanks on its line, and files larger than
// the chosen device takes.
#include <gtest/gtest.h>

#include <fstream>

#include "loader_fixture.h"

namespace loader_e2e {
namespace {

using Lines = std::vector<std::string>;

const char* const kConnecting = "连接至驱动器";
const char* const kConnected = "连接成功！";
const char* const kCheckFailed = "程序文件校验出错！";
const char* const kSuccess = "更新成功！请掉电后再重新上电！";

// The loader with D:\fw.hex as its file and COM `port`, the simulator on the pty pair's far end.
struct Rig {
    explicit Rig(int port)
        : port(port), sim(DriveSim::Rtu(pty.a(), {"--records", records().string()})) {
        home.writeProperties("D:\\fw.hex", port);
    }
    fs::path records() const { return home.root() / "records.txt"; }
    Lines sent() const { return SplitLines(ReadFileText(records())); }
    bool simSaw(const std::string& prefix) const {
        for (const std::string& l : sim.logLines())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // One run to `lastLine` in the log, then OK and the window's close; `before` sets up the panel.
    RunResult run(const std::string& lastLine, const std::string& before = "") const {
        return home.run(
            before + "press 1 24\nwaitfor 2 2 \"" + lastLine + "\" 20000\n" +
                "waitfor 2 3 dimmed 0 5000\nprint 2 2\npress 2 3\nprint 1 11\nclose 1\n",
            {{"QD57_COM" + std::to_string(port), pty.b()}});
    }

    int port;
    LoaderHome home;
    PtyPair pty;
    DriveSim sim;
};

// The test firmware's lines with `blanks` in front of the record `at`, on its own line or on the
// record's line.
std::string WithBlanks(size_t at, const std::string& blanks, bool sameLine) {
    std::string out;
    const std::vector<Record> firmware = TestFirmware();
    for (size_t i = 0; i < firmware.size(); ++i) {
        if (i == at) out += blanks + (sameLine ? "" : "\n");
        out += RecordText(firmware[i]) + "\n";
    }
    return out;
}

// 80 blanks before a record on its line: the line is longer than any record and fails the
// check; nothing is erased or sent, and the run does not report success.
TEST(LoaderFirmwareFile, ARecordBehindEightyBlanksFailsTheCheck) {
    Rig rig(41);
    rig.home.writeDriveFile("fw.hex", WithBlanks(4, std::string(80, ' '), true));
    RunResult r = rig.run(kCheckFailed);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(Printed(r, "2 2"), (Lines{kConnecting, kConnected, "File crc error!", kCheckFailed}));
    EXPECT_EQ(Printed(r, "1 11"), Lines{"0"});
    EXPECT_FALSE(rig.simSaw("ERASE"));
    EXPECT_TRUE(rig.sent().empty());
}

// Short blank lines between records are passed over, and every record still reaches the drive.
TEST(LoaderFirmwareFile, ShortBlankLinesBetweenRecordsLoseNoRecord) {
    Rig rig(42);
    rig.home.writeDriveFile("fw.hex", WithBlanks(4, std::string(10, ' '), false));
    RunResult r = rig.run(kSuccess);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(Printed(r, "1 11"), Lines{"1"});
    EXPECT_EQ(rig.sent(), RecordFileLines(TestFirmware()));
}

// A file far larger than any device takes (64 GB, sparse) is refused at the programming button:
// no run starts and the drive hears nothing.
TEST(LoaderFirmwareFile, AFileFarLargerThanTheDeviceIsRefusedBeforeTheDriveIsTouched) {
    Rig rig(43);
    rig.home.writeDriveFile("fw.hex", HexFile(TestFirmware()));
    fs::resize_file(rig.home.drive() / "fw.hex", 64ull << 30);
    RunResult r = rig.home.run("press 1 24\nprint 1 11\nclose 1\n", {{"QD57_COM43", rig.pty.b()}});
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(MessageDialogs(r),
              Lines{R"(dialog message "程序文件过大！" "程序文件超出所选器件类型的容量！")"});
    EXPECT_FALSE(rig.simSaw("WRITE"));
    EXPECT_TRUE(rig.sent().empty());
}

// Records whose data exceed the chosen device (type 1 holds 32 KiB) fail the check with a
// message that says so; nothing is erased or sent.
TEST(LoaderFirmwareFile, RecordsMoreThanTheDeviceHoldsFailTheCheck) {
    Rig rig(44);
    std::vector<Record> records{{0x04, 0x0000, {0x00, 0x3F}}};
    for (int i = 0; i < 1025; ++i)
        records.push_back({0x00, 0x4000 + 16 * (i % 1024), std::vector<std::uint8_t>(32, 0x5A)});
    records.push_back({0x01, 0x0000, {}});
    rig.home.writeDriveFile("fw.hex", HexFile(records));
    RunResult r = rig.run(kCheckFailed, "commit 1 6 1\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(
        Printed(r, "2 2"),
        (Lines{kConnecting, kConnected,
               "File too large for device type 1 (at most 32768 data bytes)!", kCheckFailed}));
    EXPECT_FALSE(rig.simSaw("ERASE"));
    EXPECT_TRUE(rig.sent().empty());
}

}  // namespace
}  // namespace loader_e2e
