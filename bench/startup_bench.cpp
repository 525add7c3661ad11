// The configurator's start-up, from the program's start to its first script line carried out
// (the main window shown and the event loop running), and the cost of one script command.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "stamped_run.h"
#include "support/dist.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr int kStarts = 7;
constexpr int kCommands = 2000;

bench::StampedRun Run(const std::string& script) {
    qd57::test::TempDir dir("qd57-bench");
    const auto work = qd57::test::PrepareWorkDir(dir);
    return bench::RunStamped(qd57::test::DistDir() / "Quillon", work, script + "close 6\n",
                             {{"QD57_DRIVE_C", (dir / "c").string()},
                              {"QD57_DRIVE_D", (dir / "d").string()}},
                             60s);
}

const char* Verdict(bool met) { return met ? "MET" : "MISSED"; }

}  // namespace

int main() {
    std::vector<double> starts, perCommand;
    for (int i = 0; i < kStarts; ++i) {
        const auto stamps = bench::StampsOf(Run("print 6 title\n"), "6 title = ");
        if (stamps.size() != 1) {
            std::fprintf(stderr, "start-up: no first script line\n");
            return 1;
        }
        starts.push_back(stamps[0]);
    }
    std::string many;
    for (int i = 0; i < kCommands; ++i) many += "print 6 title\n";
    for (int i = 0; i < 3; ++i) {
        const auto stamps = bench::StampsOf(Run(many), "6 title = ");
        if (stamps.size() != kCommands) {
            std::fprintf(stderr, "script commands: %zu lines of %d\n", stamps.size(), kCommands);
            return 1;
        }
        perCommand.push_back((stamps.back() - stamps.front()) / (kCommands - 1));
    }
    const double start = bench::Median(starts), command = bench::Median(perCommand);
    std::printf("start-up to the first script line (median of %d): %.1f ms (target < 500 ms) %s\n",
                kStarts, start, Verdict(start < 500));
    std::printf("one script command (median of 3 runs of %d): %.3f ms (target < 1 ms) %s\n",
                kCommands, command, Verdict(command < 1));
    return 0;
}
