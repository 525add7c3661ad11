// The real configurator against a drive whose line misbehaves once, over RTU on a pty pair and
// over TCP: the faulted read all may fail (with one console line), but no fault may shift,
// lose or invent a register value. Every register holds a value of its own, so that a reply
// taken for the wrong request shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "paced_line.h"
#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace fs = std::filesystem;
namespace log = drive_sim::logline;

// The link's response time-out in these runs, and when the late replies come: every good reply
// must come within the time-out however busy the machine (the drive, the pty relay and the
// program each wait for a processor), and a late one half a time-out after it, so that a
// stalled program cannot see it in time either. The drive answers in request order, so the
// next request's reply waits behind it and still comes within its own time-out.
constexpr int kTimeoutMs = 1000;
// On the paced line, whose relay a busy machine may hold up, a time-out that only a stalled
// relay reaches; its rows are faults whose outcome no time-out decides.
constexpr int kPacedTimeoutMs = 2000;

// A distinct value for each register, none of them 0 (the image's value before a read) and
// register 92 not 1 (which would send an RTU drive into its boot loader).
uint16_t DriveValue(int reg) { return static_cast<uint16_t>(1000 + 7 * reg); }

void WriteDriveParams(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 600; ++i) {
        const uint16_t v = i < 300 ? DriveValue(i) : 0;
        out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8));
    }
}

std::vector<uint16_t> ReadImage(const fs::path& file) {
    const std::string bytes = ReadFileText(file);
    std::vector<uint16_t> image;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        image.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) |
                                              static_cast<uint8_t>(bytes[i + 1]) << 8));
    return image;
}

// The console's line counts as printed. libmodbus's RTU frame trace shares standard output and
// leaves a frame cut short without its newline, so a printed line may follow it on one line.
std::vector<int> ConsoleSizes(const RunResult& r) {
    const std::string head = "6 2 lines = ";
    std::vector<int> sizes;
    for (const auto& l : r.stdoutLines)
        if (const size_t at = l.find(head); at != std::string::npos)
            sizes.push_back(std::stoi(l.substr(at + head.size())));
    return sizes;
}

// The end of each run: the image saved to `file`, write all, the console's size, the end.
std::string SaveWriteAllAndClose(const fs::path& file) {
    return "answer file " + file.string() +
           "\npress 6 12\n"
           "press 6 7\n"
           "print 6 2 lines\n"
           "close 6\n";
}

// Every write the drive received, and the write all expected when register i held drive(i).
std::vector<std::string> Writes(const DriveSim& sim) {
    std::vector<std::string> writes;
    for (const auto& l : sim.logLines())
        if (l.rfind("WRITE ", 0) == 0) writes.push_back(l);
    return writes;
}

std::string SimLog(const DriveSim& sim) {
    std::string text = "--- drive-sim\n";
    for (const auto& l : sim.logLines()) text += l + "\n";
    return text;
}

template <typename Value>
std::vector<std::string> WriteAllOf(Value drive) {
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) expected.push_back(log::Write(1, i, drive(i)));
    return expected;
}

struct LineFaultCase {
    const char* name;
    std::vector<std::string> fault;  // drive-sim options
    bool rtuFails;                   // the faulted read all fails over RTU
    bool tcpFails;                   // and over TCP
    bool paced = false;              // run on the paced line too
};

// The faults hit the first block of the first read all (or the request named by at=), so that a
// stale reply would be taken by the next block or the next read all.
const LineFaultCase kFaults[] = {
    {"LateBeyondTimeout", {"--delay", "0,read,times=1,ms=1500"}, true, true},
    {"LateAtSecondRequest", {"--delay", "0-299,read,at=2,ms=1500"}, true, true},
    {"LateEverySecondOfThree", {"--delay", "0-299,read,every=2,times=1,ms=1500"}, true, true},
    {"NoReply", {"--no-reply", "0,read,times=1"}, true, true},
    {"CutShort", {"--cut-short", "0,read,times=1"}, true, true},
    {"NoiseBefore", {"--noise-before", "0,read,times=1"}, true, true},
    {"NoiseAfter", {"--noise-after", "0,read,times=1"}, false, false, true},
    {"Repeated", {"--repeat", "0,read,times=1"}, false, false, true},
    {"ExceptionReply", {"--exception", "100,read,times=1"}, true, true},
    // TCP names its reply by the transaction id, which libmodbus checks; the unit id, which it
    // does not, is a gateway's business: the reply is taken
    {"ForAnotherSlave", {"--other-slave", "0,read,times=1"}, true, false},
};

// RTU on a bare pty pair delivers a reply at once; on a paced line its bytes come as a 38 400
// baud line carries them, so that a second copy is still arriving when the next request goes.
enum class Transport { kRtu, kRtuPaced, kTcp };

// The configurator's working place and a drive whose registers hold DriveValue, with the
// faults given, over RTU on a pty pair or over TCP; `open` is the script that opens the link
// with the response time-out of these runs.
struct Bench {
    Bench(Transport transport, const std::vector<std::string>& faults) {
        const fs::path params = wp.dir / "drive.ovset";
        WriteDriveParams(params);
        std::vector<std::string> args{"--params", params.string()};
        args.insert(args.end(), faults.begin(), faults.end());
        const int timeoutMs = transport == Transport::kRtuPaced ? kPacedTimeoutMs : kTimeoutMs;
        open = "press 6 13\ncommit 5/2/0 7 " + std::to_string(timeoutMs) + "\n";
        if (transport == Transport::kRtu) {
            pty.emplace();
            sim.emplace(DriveSim::Rtu(pty->b(), args));
            wp.env["QD57_COM5"] = pty->a();
            open += "commit 5/2/0 2 5\npress 5/2/0 6\n";
        } else if (transport == Transport::kRtuPaced) {
            paced.emplace(38400, 10);
            sim.emplace(DriveSim::Rtu(paced->driveEnd(), args));
            wp.env["QD57_COM5"] = paced->masterEnd();
            open += "commit 5/2/0 2 5\npress 5/2/0 6\n";
        } else {
            sim.emplace(DriveSim::Tcp(args));
            open += "commit 5/2/1 2 127.0.0.1\ncommit 5/2/1 3 " + std::to_string(sim->port()) +
                    "\npress 5/2/1 4\n";
        }
    }

    Workplace wp{"line-faults"};
    std::optional<PtyPair> pty;
    std::optional<bench::PacedLine> paced;
    std::optional<DriveSim> sim;
    std::string open;
};

struct Row {
    Transport transport;
    LineFaultCase fault;
};

const char* TransportName(Transport t) {
    switch (t) {
        case Transport::kRtu: return "Rtu";
        case Transport::kRtuPaced: return "RtuPaced";
        default: return "Tcp";
    }
}

void PrintTo(Transport t, std::ostream* os) { *os << TransportName(t); }

void PrintTo(const Row& r, std::ostream* os) { *os << TransportName(r.transport) << r.fault.name; }

class LineFaults : public testing::TestWithParam<Row> {};

TEST_P(LineFaults, NoReplyIsTakenForAnotherRequest) {
    const Row& row = GetParam();
    const bool firstFails =
        row.transport == Transport::kTcp ? row.fault.tcpFails : row.fault.rtuFails;
    // A paced line's relay held up by a busy machine may leave a gap within a frame that reads
    // as its end: the rest then spoils the next reply, which fails (and is reported) but never
    // shifts anything.
    const bool mayFail = firstFails || row.transport == Transport::kRtuPaced;
    Bench bench(row.transport, row.fault.fault);
    Workplace& wp = bench.wp;
    const fs::path afterFirst = wp.dir / "first.ovset";
    const fs::path afterSecond = wp.dir / "second.ovset";
    const RunResult r = wp.run(bench.open +
                               "waitfor 6 8 dimmed 0 10000\n"
                               "print 6 2 lines\n"
                               "press 6 8\n"
                               "print 6 2 lines\n"
                               "answer file " +
                               afterFirst.string() +
                               "\npress 6 12\n"
                               "press 6 8\n"
                               "print 6 2 lines\n" +
                               SaveWriteAllAndClose(afterSecond));
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    ASSERT_EQ(r.stderrText.find("script"), std::string::npos) << Dump(r);

    // one console line for the failed read all, none for the others nor for write all
    const auto sizes = ConsoleSizes(r);
    ASSERT_EQ(sizes.size(), 4u) << Dump(r);
    const bool reported = sizes[1] == sizes[0] + 1;
    EXPECT_TRUE(reported || sizes[1] == sizes[0]) << Dump(r);
    EXPECT_TRUE(!reported || mayFail) << Dump(r);
    EXPECT_TRUE(reported || !firstFails) << Dump(r);
    EXPECT_EQ(sizes[2], sizes[1]) << Dump(r);
    EXPECT_EQ(sizes[3], sizes[1]) << Dump(r);

    // after the faulted read: each block holds the drive's values or, not read, zeros; once a
    // block failed, no later one was read
    const auto first = ReadImage(afterFirst);
    ASSERT_EQ(first.size(), 600u);
    bool failed = false;
    for (int block = 0; block < 3; ++block) {
        const bool read = first[100 * block] != 0;
        EXPECT_FALSE(read && failed) << "block " << block << " read after a failed one";
        failed = failed || !read;
        for (int i = 100 * block; i < 100 * block + 100; ++i)
            ASSERT_EQ(first[i], read ? DriveValue(i) : 0) << "entry " << i << "\n"
                                                          << Dump(r) << SimLog(*bench.sim);
    }
    EXPECT_EQ(failed, reported);

    // the next read all shows exactly the drive, and write all sends exactly that image
    const auto second = ReadImage(afterSecond);
    ASSERT_EQ(second.size(), 600u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(second[i], DriveValue(i)) << "entry " << i;
    EXPECT_EQ(Writes(*bench.sim), WriteAllOf(DriveValue));
}

std::vector<Row> AllRows() {
    std::vector<Row> rows;
    for (Transport t : {Transport::kRtu, Transport::kRtuPaced, Transport::kTcp})
        for (const auto& f : kFaults)
            if (t != Transport::kRtuPaced || f.paced) rows.push_back(Row{t, f});
    return rows;
}

// The same recovery after a failed request of every other kind: a page edit and a write test
// answered late, a table write not answered. The request after each must take its own reply:
// the read test's, the polls', the parameter file's and write all's image hold the drive's
// registers, with the two writes that reached it.
class EveryRequest : public testing::TestWithParam<Transport> {};

TEST_P(EveryRequest, TakesItsOwnReplyAfterAFailedOne) {
    Bench bench(GetParam(), {"--delay", "44,write,times=1,ms=1500", "--delay",
                             "40,write,times=1,ms=1500", "--no-reply", "107,write,times=1"});
    Workplace& wp = bench.wp;
    const fs::path saved = wp.dir / "after.ovset";
    const RunResult r = wp.run(bench.open +
                               "waitfor 6 8 dimmed 0 10000\n"
                               "print 6 2 lines\n"
                               "commit 6/14/1 13 4444\n"  // register 44, late
                               "print 6 2 lines\n"
                               "press 6 5\ncommit 2 6 1\ncommit 2 5 0\ncommit 2 4 10\npress 2 7\n"
                               "print 6 2 lines\n"
                               "press 6 4\ncommit 3 6 1\ncommit 3 5 40\ncommit 3 4 7\npress 3 7\n"
                               "print 6 2 lines\n"
                               "cell 6/14/4 3 3 3 1500\n"  // register 107, no reply
                               "print 6 2 lines\n"
                               "commit 6/15/0 4 1\n"
                               // until a poll has shown the drive's register 17 on page P0
                               "waitfor 6/14/0 3 " +
                               std::to_string(DriveValue(17)) +
                               " 10000\n"
                               "commit 6/15/0 4 0\n"
                               "print 6 2 lines\n" +
                               SaveWriteAllAndClose(saved));
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    ASSERT_EQ(r.stderrText.find("script"), std::string::npos) << Dump(r);
    const auto sizes = ConsoleSizes(r);
    ASSERT_EQ(sizes.size(), 7u) << Dump(r);
    const std::vector<int> added{sizes[1] - sizes[0], sizes[2] - sizes[1], sizes[3] - sizes[2],
                                 sizes[4] - sizes[3], sizes[5] - sizes[4], sizes[6] - sizes[5]};
    // edit, read test, write test, table, polls, write all
    EXPECT_EQ(added, (std::vector<int>{1, 0, 1, 1, 0, 0})) << Dump(r);

    auto drive = [](int reg) -> uint16_t {
        return reg == 44 ? 4444 : reg == 40 ? 7 : DriveValue(reg);
    };
    const auto image = ReadImage(saved);
    ASSERT_EQ(image.size(), 600u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(image[i], drive(i)) << "entry " << i;
    // the edit, the write test and the table write, then write all
    std::vector<std::string> writes = Writes(*bench.sim);
    ASSERT_EQ(writes.size(), 303u);
    writes.erase(writes.begin(), writes.begin() + 3);
    EXPECT_EQ(writes, WriteAllOf(drive));
}

INSTANTIATE_TEST_SUITE_P(Both, EveryRequest, testing::Values(Transport::kRtu, Transport::kTcp),
                         [](const auto& info) { return std::string(TransportName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Table, LineFaults, testing::ValuesIn(AllRows()), [](const auto& info) {
    return std::string(TransportName(info.param.transport)) + info.param.fault.name;
});

}  // namespace
