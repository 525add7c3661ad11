// The real configurator under an automation script against the drive simulator: the write-all
// button next to a bare libmodbus client doing the same 300 writes with the same 10 ms pauses
// (over loopback TCP, and in turns over a serial line paced at 38 400 baud), and how long a
// click on a button waits for its answer while auto-poll reads all registers at the panel
// file's interval, over loopback TCP and over the paced line. The programs run on the
// platform of QT_QPA_PLATFORM (offscreen when unset).
#include <modbus.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "paced_line.h"
#include "stamped_run.h"
#include "support/dist.h"
#include "support/drive_sim.h"
#include "support/e2e.h"

namespace {

using namespace std::chrono_literals;
using qd57::test::DriveSim;
using Clock = std::chrono::steady_clock;

constexpr int kRegisters = 300;
constexpr int kBareRounds = 3;
constexpr int kClicks = 1000;
constexpr int kClickGapMs = 2;  // script wait between two clicks
constexpr int kBaud = 38400;
constexpr int kBitsPerByte = 10;  // the setup panel's default: 8 data bits, no parity, 1 stop bit

const char* Verdict(bool met) { return met ? "MET" : "MISSED"; }

std::string OpenTcp(int port) { return qd57::test::OpenTcpScript(port); }
std::string OpenRtu() {
    return "press 6 13\ncommit 5/2/0 2 5\ncommit 5/2/0 5 " + std::to_string(kBaud) +
           "\npress 5/2/0 6\nwaitfor 6 8 dimmed 0 5000\n";
}

bench::StampedRun RunQuillon(const std::string& script,
                             std::map<std::string, std::string> env = {}) {
    qd57::test::TempDir dir("qd57-bench");
    const auto work = qd57::test::PrepareWorkDir(dir);
    env["QD57_DRIVE_C"] = (dir / "c").string();
    env["QD57_DRIVE_D"] = (dir / "d").string();
    return bench::RunStamped(qd57::test::DistDir() / "Quillon", work, script + "close 6\n", env,
                             120s);
}

bool Check(const bench::StampedRun& r, const char* what) {
    if (r.exitCode == 0 && r.stderrText.find("script") == std::string::npos) return true;
    std::fprintf(stderr, "%s: Quillon exit %d\n%s", what, r.exitCode, r.stderrText.c_str());
    return false;
}

size_t Count(const DriveSim& sim, const std::string& head) {
    size_t n = 0;
    for (const auto& l : sim.logLines()) n += l.rfind(head, 0) == 0;
    return n;
}

// A pause as the program's own: sleep to just before the end, then yield until it.
void Pause10ms() {
    const auto end = Clock::now() + 10ms;
    std::this_thread::sleep_until(end - 300us);
    while (Clock::now() < end) std::this_thread::yield();
}

struct CloseBare {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using BareClient = std::unique_ptr<modbus_t, CloseBare>;

// A bare libmodbus client of the drive on the new context `ctx`; empty when it cannot connect.
BareClient Connect(modbus_t* ctx) {
    BareClient c(ctx);
    if (!c || modbus_connect(c.get()) != 0) return nullptr;
    modbus_set_slave(c.get(), 1);
    return c;
}

// Median time of 300 bare writes, each followed by a 10 ms pause, on a connection of our own.
double BareWriteAllMs(int port) {
    const BareClient ctx = Connect(modbus_new_tcp("127.0.0.1", port));
    if (!ctx) return -1;
    std::vector<double> rounds;
    for (int round = 0; round < kBareRounds; ++round) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kRegisters; ++i) {
            if (modbus_write_register(ctx.get(), i, (i * 7 + round) & 0xFFFF) != 1) return -1;
            Pause10ms();
        }
        rounds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return bench::Median(rounds);
}

// One round of 300 bare writes with 10 ms pauses over the serial line, in milliseconds.
double BareWriteAllRtuMs(const std::string& port) {
    const BareClient ctx = Connect(modbus_new_rtu(port.c_str(), kBaud, 'N', 8, 1));
    if (!ctx) return -1;
    const auto t0 = Clock::now();
    for (int i = 0; i < kRegisters; ++i) {
        if (modbus_write_register(ctx.get(), i, (i * 7) & 0xFFFF) != 1) return -1;
        Pause10ms();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Read alls (three reads of 100 registers, one after another) of a bare libmodbus client over
// the serial line, each in milliseconds: the wire time with what every master meets besides
// it, the drive's turnaround and the line's delivery. Empty when a read fails.
std::vector<double> BareReadAllsRtuMs(const std::string& port, int count) {
    const BareClient ctx = Connect(modbus_new_rtu(port.c_str(), kBaud, 'N', 8, 1));
    if (!ctx) return {};
    std::uint16_t block[100];
    std::vector<double> times;
    for (int n = 0; n < count; ++n) {
        const auto t0 = Clock::now();
        for (int k = 0; k < 3; ++k)
            if (modbus_read_registers(ctx.get(), 100 * k, 100, block) != 100) return {};
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        Pause10ms();
    }
    return times;
}

const char* Platform() {
    const char* p = std::getenv("QT_QPA_PLATFORM");
    return p && *p ? p : "offscreen";
}

// Write all over the paced line, the bare client and the program in turns: every round's
// ratio must hold, not only their median.
constexpr int kSerialRounds = 3;

bool WriteAllSerial() {
    bench::PacedLine line(kBaud, kBitsPerByte);
    DriveSim sim = DriveSim::Rtu(line.driveEnd());
    std::vector<double> ratios;
    double bareSum = 0, oursSum = 0;
    for (int round = 0; round < kSerialRounds; ++round) {
        const double bare = BareWriteAllRtuMs(line.masterEnd());
        if (bare < 0) {
            std::fprintf(stderr, "bare serial writes failed\n");
            return false;
        }
        const size_t before = Count(sim, "WRITE ");
        const auto r = RunQuillon(OpenRtu() + "print 6 title\npress 6 7\nprint 6 title\n",
                                  {{"QD57_COM5", line.masterEnd()}});
        if (!Check(r, "write all, serial")) return false;
        const auto stamps = bench::StampsOf(r, "6 title = ");
        const size_t writes = Count(sim, "WRITE ") - before;
        if (stamps.size() != 2 || writes != kRegisters) {
            std::fprintf(stderr, "write all, serial: %zu prints, %zu writes\n", stamps.size(),
                         writes);
            return false;
        }
        const double ours = stamps[1] - stamps[0];
        ratios.push_back(ours / bare);
        bareSum += bare;
        oursSum += ours;
    }
    const double worst = bench::Largest(ratios);
    std::string each;
    for (double r : ratios) each += (each.empty() ? "" : " ") + std::to_string(r).substr(0, 5);
    std::printf(
        "write all (300 registers with 10 ms pauses, serial at %d baud, %s): Quillon %.0f ms, "
        "bare libmodbus client %.0f ms (means of %d rounds in turns), ratio per round %s, worst "
        "%.3f (target <= 1.05 in every round) %s\n",
        kBaud, Platform(), oursSum / kSerialRounds, bareSum / kSerialRounds, kSerialRounds,
        each.c_str(), worst, Verdict(worst <= 1.05));
    return true;
}

bool WriteAll() {
    DriveSim sim = DriveSim::Tcp();
    const double bare = BareWriteAllMs(sim.port());
    if (bare < 0) {
        std::fprintf(stderr, "bare writes failed\n");
        return false;
    }
    const size_t before = Count(sim, "WRITE ");
    // The press runs the whole write-all on the user-interface thread: the prints on either
    // side of it time it.
    const auto r = RunQuillon(OpenTcp(sim.port()) + "print 6 title\npress 6 7\nprint 6 title\n");
    if (!Check(r, "write all")) return false;
    const auto stamps = bench::StampsOf(r, "6 title = ");
    const size_t writes = Count(sim, "WRITE ") - before;
    if (stamps.size() != 2 || writes != kRegisters) {
        std::fprintf(stderr, "write all: %zu prints, %zu writes\n", stamps.size(), writes);
        return false;
    }
    const double ours = stamps[1] - stamps[0];
    std::printf(
        "write all (300 registers with 10 ms pauses, loopback TCP, %s): Quillon %.0f ms, bare "
        "libmodbus client %.0f ms, ratio %.3f (target <= 1.05) %s\n",
        Platform(), ours, bare, ours / bare, Verdict(ours <= 1.05 * bare));
    return true;
}

// The script of the clicks on the console's clear button, kClickGapMs apart.
std::string Clicks() {
    std::string script;
    for (int i = 0; i < kClicks; ++i)
        script += "press 6 3\nprint 6 title\nwait " + std::to_string(kClickGapMs) + "\n";
    return script;
}

// Delays (ms) beyond the script's own wait between the answers to consecutive clicks.
std::vector<double> DelaysOf(const bench::StampedRun& r) {
    const auto stamps = bench::StampsOf(r, "6 title = ");
    std::vector<double> delays;
    for (size_t i = 1; i < stamps.size(); ++i)
        delays.push_back(stamps[i] - stamps[i - 1] - kClickGapMs);
    return delays;
}

// The click delays of the configurator, with auto-poll on or off; `reads` counts the read
// requests the drive answered meanwhile.
std::vector<double> ClickDelays(DriveSim& sim, const std::string& open,
                                const std::map<std::string, std::string>& env, bool polling,
                                size_t* reads) {
    std::string script = open + (polling ? "commit 6/15/0 4 1\nwait 600\n" : "") + Clicks();
    script += "commit 6/15/0 4 0\n";
    const size_t before = Count(sim, "READ ");
    const auto r = RunQuillon(script, env);
    if (!Check(r, "click latency")) return {};
    *reads = Count(sim, "READ ") - before;
    return DelaysOf(r);
}

// The same clicks on a Qt window of a button and a text box with no code of ours (bench_qt_click):
// what the display and the machine add to every click by themselves.
std::vector<double> YardstickDelays() {
    const auto program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench_qt_click";
    qd57::test::TempDir dir("qd57-bench");
    const auto r = bench::RunStamped(program, dir.path(), Clicks(), {}, 120s);
    if (r.exitCode != 0)
        std::fprintf(stderr, "yardstick: exit %d\n%s", r.exitCode, r.stderrText.c_str());
    return r.exitCode == 0 ? DelaysOf(r) : std::vector<double>{};
}

// The worst delay of each of kRuns runs: a busy spell of the machine (other programs) can fall
// on one run, so the figure is the median of the runs' worst delays; the largest is shown too.
struct Worst {
    std::vector<double> worst, medians;
    size_t reads = 0;
    size_t clicks = 0, over50 = 0;  // all clicks, and those that waited over 50 ms

    // One run's delays; false when the run did not answer every click.
    bool add(const std::vector<double>& d, size_t runReads) {
        if (d.size() + 1 != kClicks) return false;
        worst.push_back(bench::Largest(d));
        medians.push_back(bench::Median(d));
        reads += runReads;
        clicks += d.size();
        for (double ms : d) over50 += ms > 50;
        return true;
    }
    double median() const { return bench::Median(worst); }
    double largest() const { return bench::Largest(worst); }
    double medianDelay() const { return bench::Median(medians); }
};
constexpr int kRuns = 3;

bool ClickLatencyTcp() {
    DriveSim sim = DriveSim::Tcp();
    Worst quiet, yardstick, on;
    // In turns, so that a busy spell of the machine falls on all three alike: the same clicks
    // without polling (what the program adds with nothing else to do), on the yardstick, and
    // while polling.
    for (int run = 0; run < kRuns; ++run) {
        size_t reads = 0;
        if (!quiet.add(ClickDelays(sim, OpenTcp(sim.port()), {}, false, &reads), 0) ||
            !yardstick.add(YardstickDelays(), 0))
            return false;
        const auto d = ClickDelays(sim, OpenTcp(sim.port()), {}, true, &reads);
        if (reads == 0 || !on.add(d, reads)) return false;
    }
    std::printf(
        "click, poll off, loopback TCP: median %.2f ms, worst %.2f ms (median of %d runs; "
        "largest %.2f ms) (no target)\n",
        quiet.medianDelay(), quiet.median(), kRuns, quiet.largest());
    std::printf(
        "click on a Qt window of a button and a text box (the yardstick, %s): median %.2f ms, "
        "worst %.2f ms (median of %d runs; largest %.2f ms) (no target)\n",
        Platform(), yardstick.medianDelay(), yardstick.median(), kRuns, yardstick.largest());
    std::printf(
        "click while polling, loopback TCP (every 0.5 s, %zu read-all rounds): median %.2f ms, "
        "worst %.2f ms (median of %d runs; largest %.2f ms) (target < 5 ms) %s\n",
        on.reads / 3, on.medianDelay(), on.median(), kRuns, on.largest(), Verdict(on.median() < 5));
    return true;
}

bool ClickLatencySerial() {
    bench::PacedLine line(kBaud, kBitsPerByte);
    DriveSim sim = DriveSim::Rtu(line.driveEnd());
    Worst on;
    for (int run = 0; run < kRuns; ++run) {
        size_t reads = 0;
        const auto d = ClickDelays(sim, OpenRtu(), {{"QD57_COM5", line.masterEnd()}}, true, &reads);
        if (reads == 0 || !on.add(d, reads)) return false;
    }
    const auto bare = BareReadAllsRtuMs(line.masterEnd(), 20);
    if (bare.empty()) {
        std::fprintf(stderr, "bare serial read alls failed\n");
        return false;
    }
    // one read all on the wire: three requests of 8 bytes, three replies of 5 + 200 bytes
    const double wireMs = 3 * (8 + 5 + 200) * line.byteMicroseconds() / 1000;
    std::printf(
        "click while polling, serial at %d baud, %s (%zu read-all rounds; one read all is %.1f "
        "ms on the wire): median %.2f ms, %.1f %% of %zu clicks wait over 50 ms, worst %.1f ms "
        "= %.3f x wire time (median of %d runs; largest %.1f ms) (target <= 1.1) %s\n",
        kBaud, Platform(), on.reads / 3, wireMs, on.medianDelay(), 100.0 * on.over50 / on.clicks,
        on.clicks, on.median(), on.median() / wireMs, kRuns, on.largest(),
        Verdict(on.median() <= 1.1 * wireMs));
    // no verdict: what a read all takes over this line and drive with no program in it
    std::printf(
        "  a bare libmodbus client's read all over the same line and drive: median %.1f ms, "
        "slowest %.1f ms (of %zu), %.3f x wire time\n",
        bench::Median(bare), bench::Largest(bare), bare.size(), bench::Median(bare) / wireMs);
    return true;
}

}  // namespace

int main() {
    bool ok = WriteAll();
    ok = WriteAllSerial() && ok;
    ok = ClickLatencyTcp() && ok;
    ok = ClickLatencySerial() && ok;
    return ok ? 0 : 1;
}
