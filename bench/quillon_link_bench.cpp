// The real configurator under an automation script against the drive simulator over loopback
// TCP: the write-all button next to 300 bare modbus_write_register calls, and how long a click
// waits for its answer while auto-poll runs at the panel file's interval.
#include <modbus.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "stamped_run.h"
#include "support/dist.h"
#include "support/drive_sim.h"

namespace {

using namespace std::chrono_literals;
using qd57::test::DriveSim;

constexpr int kRegisters = 300;
constexpr int kBareRounds = 5;
constexpr int kClicks = 1000;
constexpr int kClickGapMs = 2;  // script wait between two clicks

std::string OpenTcp(int port) {
    return "commit 5/2/1 2 127.0.0.1\ncommit 5/2/1 3 " + std::to_string(port) +
           "\ncommit 5/2/1 4 1\n"
           "wait 1200\n";  // a poll tick undims the drive buttons
}

bench::StampedRun RunQuillon(const std::string& script) {
    qd57::test::TempDir dir("qd57-bench");
    const auto work = qd57::test::PrepareWorkDir(dir);
    return bench::RunStamped(
        qd57::test::DistDir() / "Quillon", work, script + "close 6\n",
        {{"QD57_DRIVE_C", (dir / "c").string()}, {"QD57_DRIVE_D", (dir / "d").string()}}, 60s);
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

// Median time of 300 bare writes on a connection of our own.
double BareWriteAllMs(int port) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) != 0) return -1;
    modbus_set_slave(ctx, 1);
    std::vector<double> rounds;
    for (int round = 0; round < kBareRounds; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRegisters; ++i)
            if (modbus_write_register(ctx, i, (i * 7 + round) & 0xFFFF) != 1) return -1;
        rounds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return bench::Median(rounds);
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
    const double target = 3000 + 1.2 * bare;
    std::printf(
        "write all (300 registers, loopback TCP): Quillon %.0f ms (%.0f ms beyond its 300 x 10 ms "
        "pauses), bare 300 writes %.1f ms (target <= 3.0 s + 1.2 x bare = %.0f ms) %s\n",
        ours, ours - 3000, bare, target, ours <= target ? "ok" : "MISSED");
    return true;
}

// Delays beyond the script's own wait between consecutive clicks (ms).
std::vector<double> ClickDelays(bool polling, size_t* reads) {
    DriveSim sim = DriveSim::Tcp();
    std::string script = OpenTcp(sim.port());
    if (polling) script += "commit 6/15/0 4 1\nwait 600\n";
    for (int i = 0; i < kClicks; ++i)
        script += "print 6 title\nwait " + std::to_string(kClickGapMs) + "\n";
    if (polling) script += "commit 6/15/0 4 0\n";
    const size_t before = Count(sim, "READ ");
    const auto r = RunQuillon(script);
    if (!Check(r, "click latency")) return {};
    const auto stamps = bench::StampsOf(r, "6 title = ");
    *reads = Count(sim, "READ ") - before;
    std::vector<double> delays;
    for (size_t i = 1; i < stamps.size(); ++i)
        delays.push_back(stamps[i] - stamps[i - 1] - kClickGapMs);
    return delays;
}

bool ClickLatency() {
    size_t readsOff = 0, readsOn = 0;
    const auto off = ClickDelays(false, &readsOff);
    const auto on = ClickDelays(true, &readsOn);
    if (off.size() + 1 != kClicks || on.size() + 1 != kClicks) return false;
    auto slow = [](const std::vector<double>& d) {
        size_t n = 0;
        for (double x : d) n += x > 5;
        return n;
    };
    std::printf(
        "click answered, poll off: median %.2f ms, worst %.2f ms (%d clicks, %zu over 5 ms)\n",
        bench::Median(off), bench::Largest(off), kClicks, slow(off));
    const double worst = bench::Largest(on);
    std::printf(
        "click answered, poll on (every 0.5 s, %zu read-all rounds): median %.2f ms, worst "
        "%.2f ms (%zu over 5 ms) (target <= 50 ms) %s\n",
        readsOn / 3, bench::Median(on), worst, slow(on), worst <= 50 ? "ok" : "MISSED");
    return true;
}

}  // namespace

int main() {
    bool ok = WriteAll();
    ok = ClickLatency() && ok;
    return ok ? 0 : 1;
}
