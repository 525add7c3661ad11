// The whole binding table of the pages, row by row, through the real program and the drive
// simulator: every read-write control committed writes exactly its register, and every
// register set at the drive shows in exactly its controls after a read all. The rows are typed
// here from the drive's register list, not taken from the program's own table, and every
// register gets a value of its own so that a neighbour or a crossing cannot pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace log = drive_sim::logline;

enum Conv { PLAIN, BIT, FIELD5, FIELD4, INT32, DIV1000, DIV100, METER };
enum Dir { RW, R };

struct Row {
    const char* page;  // script panel path
    int control;
    int reg;  // the low word's register for a 32-bit value
    Conv conv;
    Dir dir;
    std::uint16_t mask;  // bit views and field pairs
};

constexpr const char* MAIN = "6";
constexpr const char* P0 = "6/14/0";
constexpr const char* P1 = "6/14/1";
constexpr const char* P2 = "6/14/2";
constexpr const char* P3 = "6/14/3";
constexpr const char* P4 = "6/14/4";
constexpr const char* S0 = "6/15/0";
constexpr const char* S1 = "6/15/1";

// One row per line, as the register list has them.
// clang-format off
const Row kRows[] = {
    {MAIN, 22, 93, PLAIN, R, 0},
    {MAIN, 23, 94, DIV100, R, 0},

    {P0, 3, 17, PLAIN, RW, 0},
    {P0, 4, 19, PLAIN, RW, 0},
    {P0, 5, 20, PLAIN, RW, 0},
    {P0, 6, 21, PLAIN, RW, 0},
    {P0, 7, 22, PLAIN, RW, 0},
    {P0, 8, 23, PLAIN, RW, 0},
    {P0, 9, 60, FIELD5, RW, 0x001F},
    {P0, 12, 60, FIELD5, RW, 0x0020},
    {P0, 13, 61, FIELD5, RW, 0x001F},
    {P0, 14, 61, FIELD5, RW, 0x0020},
    {P0, 15, 62, FIELD5, RW, 0x001F},
    {P0, 16, 62, FIELD5, RW, 0x0020},
    {P0, 17, 63, FIELD5, RW, 0x001F},
    {P0, 18, 63, FIELD5, RW, 0x0020},
    {P0, 19, 64, FIELD5, RW, 0x001F},
    {P0, 20, 64, FIELD5, RW, 0x0020},
    {P0, 21, 65, FIELD5, RW, 0x001F},
    {P0, 22, 65, FIELD5, RW, 0x0020},
    {P0, 23, 66, FIELD4, RW, 0x000F},
    {P0, 24, 122, PLAIN, RW, 0},
    {P0, 25, 66, FIELD4, RW, 0x0010},
    {P0, 26, 103, FIELD4, RW, 0x000F},
    {P0, 27, 102, FIELD4, RW, 0x000F},
    {P0, 28, 67, FIELD4, RW, 0x000F},
    {P0, 29, 103, FIELD4, RW, 0x0010},
    {P0, 30, 102, FIELD4, RW, 0x0010},
    {P0, 31, 67, FIELD4, RW, 0x0010},
    {P0, 32, 60, PLAIN, R, 0},
    {P0, 33, 61, PLAIN, R, 0},
    {P0, 34, 62, PLAIN, R, 0},
    {P0, 35, 63, PLAIN, R, 0},
    {P0, 36, 64, PLAIN, R, 0},
    {P0, 37, 65, PLAIN, R, 0},
    {P0, 38, 66, PLAIN, R, 0},
    {P0, 39, 103, PLAIN, R, 0},
    {P0, 40, 102, PLAIN, R, 0},
    {P0, 41, 67, PLAIN, R, 0},

    {P1, 4, 24, PLAIN, RW, 0},
    {P1, 5, 25, PLAIN, RW, 0},
    {P1, 6, 26, PLAIN, RW, 0},
    {P1, 7, 27, PLAIN, RW, 0},
    {P1, 8, 28, PLAIN, RW, 0},
    {P1, 9, 40, PLAIN, RW, 0},
    {P1, 10, 41, PLAIN, RW, 0},
    {P1, 11, 42, PLAIN, RW, 0},
    {P1, 12, 43, PLAIN, RW, 0},  // 12 and 13: one register each, both ways
    {P1, 13, 44, PLAIN, RW, 0},
    {P1, 14, 45, PLAIN, RW, 0},
    {P1, 15, 46, PLAIN, RW, 0},

    {P2, 2, 30, PLAIN, RW, 0},
    {P2, 3, 36, PLAIN, RW, 0},
    {P2, 4, 50, PLAIN, RW, 0},
    {P2, 5, 37, PLAIN, RW, 0},
    {P2, 6, 38, PLAIN, RW, 0},
    {P2, 7, 51, PLAIN, RW, 0},
    {P2, 8, 47, PLAIN, RW, 0},
    {P2, 9, 33, PLAIN, RW, 0},
    {P2, 10, 34, PLAIN, RW, 0},
    {P2, 11, 35, PLAIN, RW, 0},
    {P2, 12, 31, PLAIN, R, 0},
    {P2, 13, 32, PLAIN, R, 0},
    {P2, 14, 49, PLAIN, RW, 0},
    {P2, 15, 52, PLAIN, RW, 0},
    {P2, 16, 53, PLAIN, RW, 0},
    {P2, 17, 54, PLAIN, RW, 0},
    {P2, 18, 55, PLAIN, RW, 0},
    {P2, 19, 48, PLAIN, RW, 0},

    {P3, 3, 288, PLAIN, RW, 0},
    {P3, 4, 295, PLAIN, RW, 0},
    {P3, 5, 287, PLAIN, RW, 0},
    {P3, 6, 84, PLAIN, R, 0},
    {P3, 7, 72, PLAIN, RW, 0},
    {P3, 8, 78, PLAIN, RW, 0},
    {P3, 9, 70, PLAIN, RW, 0},
    {P3, 10, 71, PLAIN, RW, 0},
    {P3, 12, 73, INT32, RW, 0},
    {P3, 15, 291, PLAIN, RW, 0},
    {P3, 16, 75, PLAIN, RW, 0},
    {P3, 17, 76, PLAIN, RW, 0},
    {P3, 18, 289, PLAIN, RW, 0},
    {P3, 19, 298, PLAIN, RW, 0},
    {P3, 20, 297, PLAIN, RW, 0},
    {P3, 21, 296, PLAIN, RW, 0},
    {P3, 22, 290, PLAIN, RW, 0},
    {P3, 23, 293, INT32, RW, 0},
    {P3, 29, 8, METER, R, 0},
    {P3, 30, 77, PLAIN, RW, 0},

    {P4, 4, 100, PLAIN, RW, 0},

    {S0, 9, 2, BIT, R, 0x0001},
    {S0, 10, 2, BIT, R, 0x0002},
    {S0, 11, 2, BIT, R, 0x0004},
    {S0, 12, 2, BIT, R, 0x0008},
    {S0, 13, 2, BIT, R, 0x0010},
    {S0, 14, 2, BIT, R, 0x0020},
    {S0, 15, 4, BIT, R, 0x0001},
    {S0, 16, 4, BIT, R, 0x0002},
    {S0, 17, 4, BIT, R, 0x0004},
    {S0, 18, 4, BIT, R, 0x0008},
    {S0, 19, 4, BIT, R, 0x0010},
    {S0, 20, 4, BIT, R, 0x0020},
    {S0, 21, 5, BIT, R, 0x0001},
    {S0, 22, 5, BIT, R, 0x0002},
    {S0, 23, 5, BIT, R, 0x0004},
    {S0, 24, 5, BIT, R, 0x0008},
    {S0, 25, 5, BIT, R, 0x0010},
    {S0, 26, 5, BIT, R, 0x0020},
    {S0, 29, 3, BIT, R, 0x0001},
    {S0, 30, 3, BIT, R, 0x0002},

    {S1, 3, 0, BIT, R, 0x0001},
    {S1, 4, 0, BIT, R, 0x0002},
    {S1, 5, 0, BIT, R, 0x0004},
    {S1, 6, 0, BIT, R, 0x0008},
    {S1, 7, 0, BIT, R, 0x0010},
    {S1, 8, 0, BIT, R, 0x0020},
    {S1, 9, 0, BIT, R, 0x0040},
    {S1, 10, 0, BIT, R, 0x0080},
    {S1, 11, 0, BIT, R, 0x0100},
    {S1, 12, 10, PLAIN, R, 0},
    {S1, 13, 11, DIV1000, R, 0},
    {S1, 14, 12, INT32, R, 0},
    {S1, 15, 14, INT32, R, 0},
};
// clang-format on

// The two tables of P4, rows 1 to 16 of column 3.
constexpr int kSpeedTable = 3;  // row r: register 104 + r
constexpr int kPosTable = 2;    // row r: registers 123 + 2r (low) and 124 + 2r (high)

// A drive image with a value of its own in every register; the second one flips every bit, so
// that each bit view sees its bit set once and clear once. Both model codes are known ones, so
// that the main panel shows the code and the version.
std::vector<std::uint16_t> DriveImage(bool flipped) {
    std::vector<std::uint16_t> v(300);
    for (int r = 0; r < 300; ++r) {
        v[r] = static_cast<std::uint16_t>(r * 257 + 0x3C5A);
        if (flipped) v[r] = static_cast<std::uint16_t>(~v[r]);
    }
    v[93] = flipped ? 0x101 : 0x103;
    return v;
}

std::string ParamsFile(const TempDir& dir, const std::vector<std::uint16_t>& image,
                       const char* name) {
    const auto path = dir / name;
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 600; ++i) {
        const std::uint16_t v = i < 300 ? image[i] : 0;
        out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8));
    }
    return path.string();
}

std::int32_t Join(std::uint16_t low, std::uint16_t high) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(low) |
                                     static_cast<std::uint32_t>(high) << 16);
}

std::string Double(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", d);
    return buf;
}

// What a control shows for the image, by its row.
std::string Shown(const Row& row, const std::vector<std::uint16_t>& v) {
    const std::uint16_t e = v[row.reg];
    switch (row.conv) {
        case PLAIN: return std::to_string(e);
        case BIT: return std::to_string(e & row.mask);
        case FIELD5:
        case FIELD4: {
            const int width = row.conv == FIELD5 ? 5 : 4;
            const bool flag = row.mask == (1u << width);
            return std::to_string(flag ? (e >> width) & 1 : e & ((1u << width) - 1));
        }
        case INT32:
        case METER: return std::to_string(Join(v[row.reg], v[row.reg + 1]));
        case DIV1000: return Double(e / 1000.0);
        case DIV100: return Double(e / 100.0);
    }
    return "?";
}

std::string Head(const char* page, int control) {
    return std::string(page) + " " + std::to_string(control);
}
std::string CellHead(int table, int row) {
    return Head(P4, table) + " cell " + std::to_string(row) + " 3";
}

std::string OpenTcp(int port) { return OpenTcpScript(port); }

// Everything the refresh shows, printed in the order of the rows, then the tables.
std::string PrintAll() {
    std::string s;
    for (const Row& row : kRows) s += "print " + Head(row.page, row.control) + "\n";
    for (int r = 1; r <= 16; ++r) {
        s += "print " + Head(P4, kSpeedTable) + " cell " + std::to_string(r) + " 3\n";
        s += "print " + Head(P4, kPosTable) + " cell " + std::to_string(r) + " 3\n";
    }
    return s;
}

std::vector<std::string> ExpectedPrints(const std::vector<std::uint16_t>& v) {
    std::vector<std::string> lines;
    for (const Row& row : kRows)
        lines.push_back(Head(row.page, row.control) + " = " + Shown(row, v));
    for (int r = 1; r <= 16; ++r) {
        lines.push_back(CellHead(kSpeedTable, r) + " = " + std::to_string(v[104 + r]));
        lines.push_back(CellHead(kPosTable, r) + " = " +
                        std::to_string(Join(v[123 + 2 * r], v[124 + 2 * r])));
    }
    return lines;
}

std::vector<std::string> Printed(const RunResult& r, size_t from, size_t count) {
    std::vector<std::string> out;
    for (const auto& l : r.stdoutLines)
        if (l.rfind("6", 0) == 0 && l.find(" = ") != std::string::npos) out.push_back(l);
    if (from >= out.size()) return {};
    return {out.begin() + static_cast<long>(from),
            out.begin() + static_cast<long>(std::min(out.size(), from + count))};
}

TEST(BindingTable, EveryRegisterShowsInExactlyItsControls) {
    Workplace place("binding-refresh");
    const auto first = DriveImage(false);
    const auto second = DriveImage(true);
    DriveSim a = DriveSim::Tcp({"--params", ParamsFile(place.dir, first, "first.ovset")});
    DriveSim b = DriveSim::Tcp({"--params", ParamsFile(place.dir, second, "second.ovset")});
    const std::string script = OpenTcp(a.port()) + "press 6 8\n" + PrintAll() +
                               "press 6 13\ncommit 5/2/1 4 0\n" +  // close, then the other drive
                               "commit 5/2/1 3 " + std::to_string(b.port()) +
                               "\ncommit 5/2/1 4 1\nwaitfor 6 8 dimmed 0 10000\npress 6 8\n" +
                               PrintAll() + "close 6\n";
    const RunResult r = place.run(script);
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(r.stderrText.find("script"), std::string::npos) << r.stderrText;
    const auto expectedFirst = ExpectedPrints(first);
    const auto expectedSecond = ExpectedPrints(second);
    EXPECT_EQ(Printed(r, 0, expectedFirst.size()), expectedFirst);
    EXPECT_EQ(Printed(r, expectedFirst.size(), expectedSecond.size()), expectedSecond);
    // read all is three blocks of 100, nothing else, and the refresh writes nothing back
    for (DriveSim* sim : {&a, &b}) {
        std::vector<std::string> requests;
        for (const auto& l : sim->logLines())
            if (l.rfind("READ ", 0) == 0 || l.rfind("WRITE ", 0) == 0) requests.push_back(l);
        EXPECT_EQ(requests, (std::vector<std::string>{log::Read(1, 0, 100), log::Read(1, 100, 100),
                                                      log::Read(1, 200, 100)}));
    }
}

// The field copy after an edit: field f and flag g replace bits 0 .. width, all others kept.
std::uint16_t Merge(std::uint16_t copy, int width, int f, int g) {
    const unsigned field = (1u << width) - 1u, flag = 1u << width;
    unsigned c = (copy & ~field) | (static_cast<unsigned>(f) & field);
    c = (c & ~flag) | ((static_cast<unsigned>(g) & 1u) << width);
    return static_cast<std::uint16_t>(c);
}

TEST(BindingTable, EveryReadWriteControlWritesExactlyItsRegister) {
    Workplace place("binding-edit");
    const auto image = DriveImage(false);
    DriveSim sim = DriveSim::Tcp({"--params", ParamsFile(place.dir, image, "drive.ovset")});
    std::string script = OpenTcp(sim.port()) + "press 6 8\n";  // the field copies from the drive
    std::vector<std::string> writes;
    std::vector<std::string> words;  // the word controls after the edits of their pairs

    for (const Row& row : kRows) {
        if (row.dir != RW) continue;
        const std::string head = Head(row.page, row.control);
        if (row.conv == PLAIN) {
            const auto value =
                static_cast<std::uint16_t>(row.reg * 769 + 0x1357);  // never the drive's
            script += "commit " + head + " " + std::to_string(value) + "\n";
            writes.push_back(log::Write(1, row.reg, value));
        } else if (row.conv == INT32) {
            const std::int32_t value = row.reg == 73 ? -123456789 : 0x12345678;
            script += "commit " + head + " " + std::to_string(value) + "\n";
            const auto bits = static_cast<std::uint32_t>(value);
            writes.push_back(log::Write(1, row.reg, bits & 0xFFFF));
            writes.push_back(log::Write(1, row.reg + 1, bits >> 16));
        }
    }
    // each pair: its field control, then its flag control, the flag turned over
    struct Pair {
        int reg, field, flag, word, width;
    } pairs[] = {
        {60, 9, 12, 32, 5},   {61, 13, 14, 33, 5},  {62, 15, 16, 34, 5}, {63, 17, 18, 35, 5},
        {64, 19, 20, 36, 5},  {65, 21, 22, 37, 5},  {66, 23, 25, 38, 4}, {67, 28, 31, 41, 4},
        {102, 27, 30, 40, 4}, {103, 26, 29, 39, 4},
    };
    for (const Pair& p : pairs) {
        const int f = (p.reg * 3 + 5) % (1 << p.width);
        const int oldFlag = (image[p.reg] >> p.width) & 1;
        const int g = 1 - oldFlag;
        std::uint16_t copy = Merge(image[p.reg], p.width, f, oldFlag);
        script += "commit " + Head(P0, p.field) + " " + std::to_string(f) + "\n";
        writes.push_back(log::Write(1, p.reg, copy));
        copy = Merge(copy, p.width, f, g);
        script += "commit " + Head(P0, p.flag) + " " + std::to_string(g) + "\n";
        writes.push_back(log::Write(1, p.reg, copy));
        script += "print " + Head(P0, p.word) + "\n";
        words.push_back(Head(P0, p.word) + " = " + std::to_string(copy));
    }
    // every row of both tables
    for (int r = 1; r <= 16; ++r) {
        const auto speed = static_cast<std::uint16_t>((104 + r) * 769 + 0x1357);
        script += "cell " + Head(P4, kSpeedTable) + " " + std::to_string(r) + " 3 " +
                  std::to_string(speed) + "\n";
        writes.push_back(log::Write(1, 104 + r, speed));
    }
    for (int r = 1; r <= 16; ++r) {
        const std::int32_t pos = (r % 2 ? -1 : 1) * (r * 1000003 + 7);
        script += "cell " + Head(P4, kPosTable) + " " + std::to_string(r) + " 3 " +
                  std::to_string(pos) + "\n";
        const auto bits = static_cast<std::uint32_t>(pos);
        writes.push_back(log::Write(1, 123 + 2 * r, bits & 0xFFFF));
        writes.push_back(log::Write(1, 124 + 2 * r, bits >> 16));
    }
    const RunResult r = place.run(script + "close 6\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(r.stderrText.find("script"), std::string::npos) << r.stderrText;
    std::vector<std::string> logged;
    for (const auto& l : sim.logLines())
        if (l.rfind("WRITE ", 0) == 0) logged.push_back(l);
    EXPECT_EQ(logged, writes);
    std::vector<std::string> shownWords;
    for (const auto& l : r.stdoutLines)
        if (l.rfind("6/14/0 ", 0) == 0) shownWords.push_back(l);
    EXPECT_EQ(shownWords, words);
}

}  // namespace
