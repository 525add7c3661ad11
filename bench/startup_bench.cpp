// The configurator's start-up, from the program's start to its first script line carried out
// (the main window shown and the event loop running), and the cost of one script command. On
// a real X display also from the start to the main window painted on the screen, next to a Qt
// window of one label started the same way, in turns, and to that window made as large as the
// main window.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "painted_start.h"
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
    return bench::RunStamped(
        qd57::test::DistDir() / "Quillon", work, script + "close 6\n",
        {{"QD57_DRIVE_C", (dir / "c").string()}, {"QD57_DRIVE_D", (dir / "d").string()}}, 60s);
}

const char* Verdict(bool met) { return met ? "MET" : "MISSED"; }

// Start-up to the painted window, the configurator's next to the Qt window of one label.
bool PaintedStarts() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string(platform) != "xcb" || !std::getenv("DISPLAY")) return true;
    const auto hello =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench_qt_hello";
    std::vector<double> ours, theirs, sized;
    bench::WindowSize main;
    for (int i = 0; i < kStarts; ++i) {
        qd57::test::TempDir dir("qd57-bench");
        const auto work = qd57::test::PrepareWorkDir(dir);
        std::filesystem::create_directory(dir / "xdg");
        std::filesystem::permissions(dir / "xdg", std::filesystem::perms::owner_all);
        const std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "xcb"},
                                                     {"XDG_RUNTIME_DIR", (dir / "xdg").string()},
                                                     {"QD57_DRIVE_C", (dir / "c").string()},
                                                     {"QD57_DRIVE_D", (dir / "d").string()}};
        const double a = bench::PaintedStartMs({hello.string()}, work, env, 30s);
        const double b = bench::PaintedStartMs({(qd57::test::DistDir() / "Quillon").string()}, work,
                                               env, 30s, &main);
        const double c = bench::PaintedStartMs(
            {hello.string(), std::to_string(main.width), std::to_string(main.height)}, work, env,
            30s);
        if (a < 0 || b < 0 || c < 0) return false;
        theirs.push_back(a);
        ours.push_back(b);
        sized.push_back(c);
    }
    const double a = bench::Median(theirs), b = bench::Median(ours), c = bench::Median(sized);
    std::printf(
        "start-up to the painted main window (xcb, median of %d, in turns): Quillon %.1f ms, a Qt "
        "window of one label %.1f ms, ratio %.2f (target <= 1.5) %s\n",
        kStarts, b, a, b / a, Verdict(b <= 1.5 * a));
    // no verdict: what the main window's size alone costs, the floor under the ratio above
    std::printf(
        "  the Qt window at the main window's size (%dx%d) with a menu bar and a Chinese label: "
        "%.1f ms, ratio %.2f to the one label\n",
        main.width, main.height, c, c / a);
    return true;
}

}  // namespace

int main() {
    if (!PaintedStarts()) return 1;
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
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf(
        "start-up to the first script line (%s, median of %d): %.1f ms (target < 500 ms) %s\n",
        platform && *platform ? platform : "offscreen", kStarts, start, Verdict(start < 500));
    std::printf("one script command (median of 3 runs of %d): %.3f ms (target < 1 ms) %s\n",
                kCommands, command, Verdict(command < 1));
    return 0;
}
