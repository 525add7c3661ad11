// Programming runs of the real loader against the drive simulator on a socat pty pair, with a
// small and a large firmware file: the difference of their run times over the difference of
// their record counts is the time per record, which the loader's 2 ms pause after each record
// bounds from below. A pty does not pace bytes at the baud rate, so the time the bytes would
// take on a cable is worked out from the frame sizes instead.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "stamped_run.h"

namespace {

using namespace std::chrono_literals;
using loader_e2e::Record;

constexpr int kPort = 3;
constexpr int kBaud = 38400;
constexpr int kBitsPerByte = 10;  // 8N1: start, 8 data, stop
// Per record. Odd: the simulated drive learns an even record's end only by waiting 30 ms for
// a byte more (the frame gives the length in words), which would swamp the loader's own time.
constexpr int kDataBytes = 31;
constexpr double kPauseMs = 2.0;
constexpr int kSmall = 64;
constexpr int kLarge = 1000;  // all within one upper address, like the small file
constexpr int kRounds = 3;
const char* const kSuccess = "更新成功！请掉电后再重新上电！";

// Data records from 0x3E8000 (the lowest sector of the default device type) upwards.
std::vector<Record> Firmware(int dataRecords) {
    std::vector<Record> out;
    int upper = -1;
    for (int i = 0; i < dataRecords; ++i) {
        const int address = 0x3E8000 + kDataBytes * i;
        if ((address >> 16) != upper) {
            upper = address >> 16;
            out.push_back({0x04, 0, {0x00, static_cast<std::uint8_t>(upper)}});
        }
        Record r{0x00, address & 0xFFFF, {}};
        for (int k = 0; k < kDataBytes; ++k)
            r.data.push_back(static_cast<std::uint8_t>(i * 31 + k));
        out.push_back(r);
    }
    out.push_back({0x01, 0, {}});
    return out;
}

struct Timed {
    double ms = -1;  // from the press to the success line seen
    size_t frames = 0;
};

Timed OneRun(int dataRecords) {
    const std::vector<Record> firmware = Firmware(dataRecords);
    loader_e2e::LoaderHome home;
    home.writeDriveFile("fw.hex", loader_e2e::HexFile(firmware));
    home.writeProperties("D:\\fw.hex", kPort);
    qd57::test::PtyPair pty;
    qd57::test::DriveSim sim =
        qd57::test::DriveSim::Rtu(pty.a(), {"--baud", std::to_string(kBaud)});
    const std::string script = "print 1 11\npress 1 24\nwaitfor 2 2 \"" + std::string(kSuccess) +
                               "\" 60000\nprint 1 11\npress 2 3\nclose 1\n";
    const auto r =
        bench::RunStamped(qd57::test::DistDir() / "DSP" / "Orvane Loader", home.root(), script,
                          {{"QD57_COM" + std::to_string(kPort), pty.b()},
                           {"QD57_DRIVE_D", home.drive().string()},
                           {"QD57_DRIVE_C", (home.root() / "C").string()}},
                          90s);
    const auto stamps = bench::StampsOf(r, "1 11 = ");
    Timed t;
    for (const auto& l : sim.logLines()) t.frames += l.rfind("RECORD ", 0) == 0;
    if (r.exitCode != 0 || r.stderrText.find("script") != std::string::npos || stamps.size() != 2 ||
        t.frames != firmware.size()) {
        std::fprintf(stderr, "loader run of %d records: exit %d, %zu frames of %zu\n%s",
                     dataRecords, r.exitCode, t.frames, firmware.size(), r.stderrText.c_str());
        return t;
    }
    t.ms = stamps[1] - stamps[0];
    return t;
}

}  // namespace

int main() {
    std::vector<double> small, large;
    size_t smallFrames = 0, largeFrames = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Timed s = OneRun(kSmall);
        const Timed l = OneRun(kLarge);
        if (s.ms < 0 || l.ms < 0) return 1;
        small.push_back(s.ms);
        large.push_back(l.ms);
        smallFrames = s.frames;
        largeFrames = l.frames;
    }
    const double smallMs = bench::Median(small), largeMs = bench::Median(large);
    const double perRecord = (largeMs - smallMs) / static_cast<double>(largeFrames - smallFrames);
    const double beyond = perRecord - kPauseMs;
    const int out = kDataBytes + 4, back = kDataBytes + 5;
    const double wireMs = 1000.0 * (out + back) * kBitsPerByte / kBaud;
    std::printf(
        "loader run over a pty pair: %zu frames %.0f ms, %zu frames %.0f ms (median of %d)\n",
        smallFrames, smallMs, largeFrames, largeMs, kRounds);
    std::printf(
        "loader per record: %.3f ms = %.1f ms pause + %.3f ms beyond it, the drive's and the pty's "
        "turnaround included (target <= 1 ms) %s\n",
        perRecord, kPauseMs, beyond, beyond <= 1.0 ? "MET" : "MISSED");
    std::printf(
        "loader on the wire per %d-byte record: %d bytes out + %d back = %d bytes, %.2f ms at "
        "%d baud 8N1 (a pty does not pace them); a cable run would take about %.1f ms per "
        "record\n",
        kDataBytes, out, back, out + back, wireMs, kBaud, perRecord + wireMs);
    return 0;
}
