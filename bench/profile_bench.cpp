// The motion-profile calculation: the arithmetic alone, and a whole calculation through the
// user-interface layer (read the panel, show the results, replace the curve, paint) up to the
// frame on the screen, on the platform the program runs on.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "profileCalc.h"
#include "qd57.h"
#include "ui/ui.h"
#include "x_frame.h"

namespace {

void BM_ComputeProfile(benchmark::State& state) {
    const int32_t pulses = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        quillon::ProfileInputRecord in;
        in.T_Spd = 10;
        in.T_Acc = 200;
        in.T_Dec = 200;
        in.T_Microstep = 10000;
        in.PulseCmdSum = pulses;
        quillon::ProfileResultRecord r;
        benchmark::DoNotOptimize(quillon::ComputeProfile(in, r));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ComputeProfile)->Arg(10000)->Arg(4000);  // trapezoid, triangle

// The calculate button's work with the panel shown: new inputs every time (so the results and
// the curve change), then the calculation, the results and the curve shown and painted.
void BM_ProfileTCalcWithReplot(benchmark::State& state) {
    const int p = quillon::ProfileHandle;
    if (p <= 0) {
        state.SkipWithError("calculator panel not loaded");
        return;
    }
    DisplayPanel(p);
    ProcessSystemEvents();
    bench::FrameWatch frame;
    int n = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++n;
        SetCtrlVal(p, 6, 5.0 + n % 10);               // speed
        SetCtrlVal(p, 9, 2000 + (n * 7919) % 20000);  // pulses: triangles and trapezoids
        frame.arm();
        state.ResumeTiming();
        quillon::Profile_TCalc();
        frame.settle();
        state.PauseTiming();
        frames += frame.changed();
        state.ResumeTiming();
    }
    bench::CountFrames(state, frame, frames);
    HidePanel(p);
    ProcessSystemEvents();
}
BENCHMARK(BM_ProfileTCalcWithReplot)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The panel file lives in the build's working directory.
    std::filesystem::current_path(QD57_DIST_DIR);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto runtime = std::filesystem::temp_directory_path() / "profile-bench-runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);
    if (InitRunTimeEngine(argc, argv, quillon::kCallbacks) == 0) return 1;
    quillon::InitProfilePanel();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseRunTimeEngine();
    return 0;
}
