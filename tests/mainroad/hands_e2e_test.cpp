// The configurator's fields and cells as a technician uses them, against the drive simulator:
// a number half typed while a second Modbus master changes its register, Escape, position cells
// of seven and more digits, and a parameter file loaded while polling.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../sim/modbus_client.h"
#include "support/e2e.h"

namespace {

using namespace qd57::test;
using namespace std::chrono_literals;
namespace log = drive_sim::logline;

constexpr const char* P0 = "6/14/0";
constexpr const char* kAutoPollOn = "commit 6/15/0 4 1\n";

std::vector<std::string> Writes(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind("WRITE ", 0) == 0) out.push_back(l);
    return out;
}

std::string Field(int id) { return std::string(P0) + " " + std::to_string(id); }

// P0.17 (register 17) is typed into as a user does, key by key; meanwhile a second master
// writes 9 to that register and a poll brings it: the field keeps what the user typed, and
// Enter writes what the user typed. Escape then drops an edit, and leaving the field writes
// nothing of it.
TEST(Hands, PollLeavesAHalfTypedNumberAloneAndEscapeDropsAnEdit) {
    DriveSim sim = DriveSim::Tcp({});
    Workplace place("hands");
    const std::string f = Field(3);
    std::ofstream(place.dir / "script.txt")
        << OpenTcpScript(sim.port()) << kAutoPollOn << "key " << f << " Ctrl+A 1 2\n"
        << "print " << f << " shown\n"
        << "waitfor " << f << " 9 20000\n"
        << "print " << f << " shown\n"
        << "key " << f << " 3 4 Return\n"
        << "print " << f << "\n"
        << "key " << f << " Ctrl+A 5 5 5 Escape\n"
        << "print " << f << " shown\n"
        << "commit " << Field(4) << " 1\n"  // a click elsewhere, and an edit there
        << "close 6\n";
    auto env = place.env;
    env["UI_SCRIPT"] = (place.dir / "script.txt").string();
    ProcessOptions options;
    options.env = env;
    options.cwd = place.work;
    Process app({(place.work / "Quillon").string()}, options);
    ASSERT_TRUE(app.waitForLine([&](const std::string& l) { return l == f + " shown = 12"; }, 30s))
        << app.stdoutText() << app.stderrText();
    {
        ModbusClient other = ConnectTcp(sim.port(), 2000);
        ASSERT_TRUE(other);
        ASSERT_EQ(modbus_write_register(other.get(), 17, 9), 1);
    }
    ASSERT_TRUE(app.waitExit(60s)) << app.stdoutText() << app.stderrText();
    const auto printed = [&](const std::string& head) {
        std::vector<std::string> out;
        for (const auto& l : app.stdoutLines())
            if (l.rfind(head + " = ", 0) == 0) out.push_back(l.substr(head.size() + 3));
        return out;
    };
    EXPECT_EQ(printed(f + " shown"), (std::vector<std::string>{"12", "12", "1234"}))
        << app.stdoutText();
    EXPECT_EQ(printed(f), std::vector<std::string>{"1234"});
    EXPECT_EQ(Writes(sim.logLines()),
              (std::vector<std::string>{log::Write(1, 17, 9), log::Write(1, 17, 1234),
                                        log::Write(1, 19, 1)}))
        << app.stderrText();
    EXPECT_EQ(app.stderrText().find("script"), std::string::npos) << app.stderrText();
}

// A position cell shows the exact number typed into it, and after a read all the exact number
// the drive holds, whatever its digits.
TEST(Hands, PositionCellsShowTheirExactIntegers) {
    DriveSim sim = DriveSim::Tcp({});
    const std::vector<std::string> values = {"1234567", "-2000000", "2147483647", "-2147483648"};
    std::string script = OpenTcpScript(sim.port());
    for (size_t row = 1; row <= values.size(); ++row)
        script += "cell 6/14/4 2 " + std::to_string(row) + " 3 " + values[row - 1] + "\n";
    auto shown = [&] {
        std::string s;
        for (size_t row = 1; row <= values.size(); ++row)
            s += "print 6/14/4 2 cell " + std::to_string(row) + " 3 shown\n";
        return s;
    };
    script += shown() + "press 6 8\n" + shown() + "close 6\n";
    const RunResult r = Workplace("hands").run(script);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    for (size_t row = 1; row <= values.size(); ++row) {
        const auto texts = AllPrinted(r, "6/14/4 2 cell " + std::to_string(row) + " 3 shown");
        EXPECT_EQ(texts, (std::vector<std::string>{values[row - 1], values[row - 1]})) << Dump(r);
    }
}

// A parameter file loaded while polling stays loaded: polling is switched off (the switch shows
// it, the console says so) and write all sends the file's values.
TEST(Hands, LoadWhilePollingSwitchesPollingOffAndKeepsTheFile) {
    DriveSim sim = DriveSim::Tcp({"--set", "17=555"});
    Workplace place("hands");
    std::vector<char> image(1200, 0);
    image[2 * 17] = static_cast<char>(729 & 0xFF);
    image[2 * 17 + 1] = static_cast<char>(729 >> 8);
    const auto file = place.dir / "drive.ovset";
    std::ofstream(file, std::ios::binary).write(image.data(), static_cast<long>(image.size()));
    const std::string f = Field(3);
    const RunResult r =
        place.run(OpenTcpScript(sim.port()) + kAutoPollOn + "waitfor " + f +
                  " 555 10000\nanswer file " + file.string() +
                  "\npress 6 11\nprint 6/15/0 4\nprint " + f + "\nprint 6 2\npress 6 7\nclose 6\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(AllPrinted(r, "6/15/0 4"), std::vector<std::string>{"0"}) << Dump(r);
    EXPECT_EQ(AllPrinted(r, f), std::vector<std::string>{"729"}) << Dump(r);
    const auto top = AllPrinted(r, "6 2 [0]");
    ASSERT_FALSE(top.empty()) << Dump(r);
    EXPECT_EQ(
        top.front(),
        "Auto poll switched off: the loaded parameter file stays until it is written or read.");
    const auto writes = Writes(sim.logLines());
    ASSERT_EQ(writes.size(), 300u) << Dump(r);
    EXPECT_EQ(writes[17], log::Write(1, 17, 729));
}

}  // namespace
