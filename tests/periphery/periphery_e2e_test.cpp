// The real configurator under an automation script against the drive simulator over TCP: the
// speed and position tables, the bit-command buttons, the two Modbus test panels, and the
// start and watch of the firmware loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace fs = std::filesystem;
namespace ll = drive_sim::logline;

// The lines of the last print of a text box, top first ("HEAD [i] = TEXT").
std::vector<std::string> LastTextBox(const RunResult& r, const std::string& head) {
    std::vector<std::string> out;
    const std::string first = head + " [0] = ";
    const std::string prefix = head + " [";
    for (const auto& l : r.stdoutLines) {
        if (l.rfind(first, 0) == 0) out.clear();
        if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(l.find("] = ") + 4));
    }
    return out;
}

// The simulator's log without its LISTEN line.
std::vector<std::string> Requests(const DriveSim& sim) {
    std::vector<std::string> lines = sim.logLines();
    if (!lines.empty() && lines.front().rfind("LISTEN", 0) == 0) lines.erase(lines.begin());
    return lines;
}

// The register image as a parameter file holds it.
std::vector<std::uint16_t> ReadImageFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::uint16_t> image;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        image.push_back(static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
    return image;
}

std::string OpenTcp(int port) { return OpenTcpScript(port, false); }
const char* const kCloseTcp = kCloseTcpScript;

TEST(PeripheryTables, CellWritesBitCommandsAndClosedLink) {
    // register 127 (low word of position row 2) and register 7 refuse every write
    DriveSim sim =
        DriveSim::Tcp({"--set", "6=256", "--exception", "127,write", "--exception", "7,write"});
    Workplace wp("quillon-periphery");
    const fs::path saved = wp.dir / "image.ovset";
    RunResult r = wp.run(OpenTcp(sim.port()) +
                         // image entry 6 from the drive, through the read test
                         "press 6 5\n"
                         "commit 2 5 6\n"
                         "press 2 7\n"
                         "cell 6/14/4 3 3 3 1500\n"
                         "cell 6/14/4 2 1 3 -1\n"
                         "cell 6/14/4 2 16 3 65536\n"
                         "cell 6/14/4 2 16 3 -65536\n"
                         // 0x00030002: the low word is refused, so the high word must not follow
                         "cell 6/14/4 2 2 3 196610\n"
                         "print 6 2\n"
                         "press 6/15/1 33\n"
                         "press 6/15/1 31\n"
                         // refused by the drive, and said nowhere
                         "press 6/15/1 42\n"
                         "print 6 2\n" +
                         kCloseTcp +
                         "press 6/15/1 34\n"
                         "press 6/15/1 40\n"
                         "cell 6/14/4 3 3 3 1600\n"
                         "cell 6/14/4 2 1 3 5\n"
                         "answer file " +
                         saved.string() +
                         "\n"
                         "press 6 12\n"
                         "close 6\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(r.stderrText.find("script"), std::string::npos) << Dump(r);

    // the simulator logs the end of the connection when it gets to it, maybe after the exit
    ASSERT_TRUE(sim.waitForLog(ll::Disconnect(1)));
    EXPECT_EQ(Requests(sim), (std::vector<std::string>{
                                 ll::Connect(1),
                                 ll::Read(1, 6, 1),
                                 ll::Write(1, 107, 1500),
                                 ll::Write(1, 125, 0xFFFF),
                                 ll::Write(1, 126, 0xFFFF),
                                 ll::Write(1, 155, 0),
                                 ll::Write(1, 156, 1),
                                 ll::Write(1, 155, 0),
                                 ll::Write(1, 156, 0xFFFF),
                                 ll::Write(1, 127, 2),
                                 ll::FaultException(127, 4),
                                 ll::Write(1, 6, 0x0104),
                                 ll::Write(1, 6, 0x0101),
                                 ll::Write(1, 7, 0x0020),
                                 ll::FaultException(7, 4),
                                 ll::Disconnect(1),
                             }))
        << Dump(r);

    // one error line for the refused low word, none for the refused bit command
    const std::vector<std::string> console = LastTextBox(r, "6 2");
    ASSERT_EQ(console.size(), 2u) << Dump(r);
    EXPECT_EQ(console[0], "Slave device or server failure");
    EXPECT_EQ(console[1], "ModBus/TCP Open");
    EXPECT_EQ(AllPrinted(r, "6 2 [0]"), (std::vector<std::string>(2, console[0])));

    const std::vector<std::uint16_t> image = ReadImageFile(saved);
    ASSERT_EQ(image.size(), 600u) << Dump(r);
    EXPECT_EQ(image[6], 0x0100) << "bit commands leave the image alone";
    EXPECT_EQ(image[7], 0);
    EXPECT_EQ(image[107], 1500) << "an edit with the link closed is not stored";
    EXPECT_EQ(image[125], 0xFFFF);
    EXPECT_EQ(image[126], 0xFFFF);
    EXPECT_EQ(image[127], 2) << "the refused pair is kept in the image";
    EXPECT_EQ(image[128], 3);
    EXPECT_EQ(image[155], 0);
    EXPECT_EQ(image[156], 0xFFFF);
}

TEST(PeripheryTestPanels, WriteReadRefusedRangeAndSlaveThatStays) {
    DriveSim sim = DriveSim::Tcp({"--set", "40=1234", "--set", "49=4321"});
    Workplace wp("quillon-periphery");
    const fs::path saved = wp.dir / "image.ovset";
    RunResult r = wp.run(
        "press 6 4\n"
        "press 6 5\n"
        "print 3 visible\n"
        "print 2 visible\n"
        // no link: nothing is sent and nothing is said
        "press 3 7\n"
        "press 2 7\n"
        "print 6 2 lines\n" +
        OpenTcp(sim.port()) +
        // a drive command register, and no confirmation for it
        "commit 3 5 90\n"
        "commit 3 4 1\n"
        "press 3 7\n"
        "commit 2 5 40\n"
        "commit 2 4 10\n"
        "press 2 7\n"
        "print 6/14/1 9\n"
        // the reply would run past the image's last entry
        "commit 2 5 550\n"
        "commit 2 4 100\n"
        "press 2 7\n"
        // the last entry exactly: sent, and refused by the drive, which has 300 registers
        "commit 2 5 500\n"
        "press 2 7\n"
        "print 6 2\n"
        // slave 5 stays set for the stop command, until a read all takes control 17 again
        "commit 3 6 5\n"
        "commit 3 5 200\n"
        "commit 3 4 7\n"
        "press 3 7\n"
        "press 3 8\n"
        "print 3 visible\n"
        "print 2 visible\n"
        "waitfor 6 6 dimmed 0 10000\n"
        "press 6 6\n"
        "answer file " +
        saved.string() +
        "\n"
        "press 6 12\n"
        "press 6 8\n"
        "close 6\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(r.stderrText.find("script"), std::string::npos) << Dump(r);
    for (const auto& l : r.stdoutLines)
        EXPECT_EQ(l.rfind("dialog confirm", 0), std::string::npos) << l;

    EXPECT_EQ(AllPrinted(r, "3 visible"), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(AllPrinted(r, "2 visible"), (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(AllPrinted(r, "6 2 lines"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(AllPrinted(r, "6/14/1 9"), (std::vector<std::string>{"0"}))
        << "pages keep old values";
    const std::vector<std::string> console = LastTextBox(r, "6 2");
    ASSERT_EQ(console.size(), 3u) << Dump(r);
    EXPECT_EQ(console[0], "Illegal data address");
    EXPECT_EQ(console[1],
              "Read refused: start 550 + count 100 goes beyond register image entry 599");
    EXPECT_EQ(console[2], "ModBus/TCP Open");

    // the simulator logs the end of the connection when it gets to it, maybe after the exit
    ASSERT_TRUE(sim.waitForLog(ll::Disconnect(1)));
    EXPECT_EQ(Requests(sim), (std::vector<std::string>{
                                 ll::Connect(1),
                                 ll::Write(1, 90, 1),
                                 ll::Read(1, 40, 10),
                                 ll::Read(1, 500, 100),
                                 ll::Exception(drive_sim::kExIllegalDataAddress),
                                 ll::Write(5, 200, 7),
                                 ll::Write(5, 18, 6),
                                 ll::Read(1, 0, 100),
                                 ll::Read(1, 100, 100),
                                 ll::Read(1, 200, 100),
                                 ll::Disconnect(1),
                             }))
        << Dump(r);

    const std::vector<std::uint16_t> image = ReadImageFile(saved);
    ASSERT_EQ(image.size(), 600u) << Dump(r);
    EXPECT_EQ(image[40], 1234);
    EXPECT_EQ(image[49], 4321);
    EXPECT_EQ(image[200], 0) << "the write test leaves the image alone";
}

TEST(PeripheryTestPanels, ReadOfTheUpperImageFillsOnlyThatRange) {
    // a drive with more registers than the pages mirror
    DriveSim sim = DriveSim::Tcp(
        {"--registers", "600", "--set", "300=11", "--set", "399=22", "--set", "400=33"});
    Workplace wp("quillon-periphery");
    const fs::path saved = wp.dir / "upper.ovset";
    RunResult r = wp.run("press 6 5\n" + OpenTcp(sim.port()) +
                         "commit 2 5 300\n"
                         "commit 2 4 100\n"
                         "press 2 7\n"
                         "answer file " +
                         saved.string() +
                         "\n"
                         "press 6 12\n"
                         "close 6\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    // the simulator logs the end of the connection when it gets to it, maybe after the exit
    ASSERT_TRUE(sim.waitForLog(ll::Disconnect(1)));
    EXPECT_EQ(Requests(sim),
              (std::vector<std::string>{ll::Connect(1), ll::Read(1, 300, 100), ll::Disconnect(1)}))
        << Dump(r);
    const std::vector<std::uint16_t> image = ReadImageFile(saved);
    ASSERT_EQ(image.size(), 600u) << Dump(r);
    EXPECT_EQ(image[300], 11);
    EXPECT_EQ(image[399], 22);
    EXPECT_EQ(image[400], 0) << "nothing beyond the range read";
}

// The stand-in loader as "DSP/Orvane Loader" of the working directory.
void InstallStandIn(const fs::path& work) {
    fs::remove_all(work / "DSP");
    fs::create_directories(work / "DSP");
    fs::copy_file(STAND_IN_LOADER, work / "DSP" / "Orvane Loader");
}

TEST(PeripheryLoaderLaunch, ItemDimmedWhileLoaderRunsThenAvailable) {
    Workplace wp("quillon-periphery");
    InstallStandIn(wp.work);
    // watch the item for 5 s after the launch; the stand-in stays up about a second
    std::string script = "menu 6 5\nprint 6 menu 5 dimmed\nprint 6 19 enabled\n";
    for (int i = 0; i < 25; ++i) script += "wait 200\nprint 6 menu 5 dimmed\n";
    // then until the watch timer has seen the loader end, however long it took to start
    script += "waitfor 6 19 enabled 0 30000\nprint 6 menu 5 dimmed\n";
    script += "print 6 19 enabled\nclose 6\n";
    RunResult r = wp.run(script);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(r.stderrText.find("script"), std::string::npos) << Dump(r);
    EXPECT_EQ(r.stdoutLines.end(),
              std::find_if(r.stdoutLines.begin(), r.stdoutLines.end(),
                           [](const std::string& l) { return l.rfind("dialog", 0) == 0; }))
        << Dump(r);

    EXPECT_EQ(AllPrinted(r, "6 19 enabled"), (std::vector<std::string>{"1", "0"})) << Dump(r);
    const std::vector<std::string> dimmed = AllPrinted(r, "6 menu 5 dimmed");
    ASSERT_EQ(dimmed.size(), 27u);
    EXPECT_EQ(dimmed.front(), "1");
    EXPECT_EQ(dimmed.back(), "0") << Dump(r);
    // dimmed without a break until the loader ended, then available for good
    const auto firstFree = std::find(dimmed.begin(), dimmed.end(), "0");
    EXPECT_TRUE(std::all_of(firstFree, dimmed.end(), [](const std::string& v) { return v == "0"; }))
        << Dump(r);
    // started in the working directory, with no arguments
    EXPECT_EQ(ReadFileText(wp.work / "loader-ran.txt"), "argc=1\n");
}

TEST(PeripheryLoaderLaunch, WithoutDspFolderErrorPopupAndNothingElse) {
    Workplace wp("quillon-periphery");
    fs::remove_all(wp.work / "DSP");
    RunResult r = wp.run(
        "answer message ok\n"
        "menu 6 5\n"
        "print 6 menu 5 dimmed\n"
        "print 6 19 enabled\n"
        "print 6 2 lines\n"
        "close 6\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(r.stdoutLines, (std::vector<std::string>{
                                 R"(dialog message "ERROR" "Failed to launch executable!")",
                                 "6 menu 5 dimmed = 0",
                                 "6 19 enabled = 0",
                                 "6 2 lines = 0",
                             }))
        << Dump(r);
}

}  // namespace
