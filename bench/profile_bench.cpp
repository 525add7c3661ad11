// The motion-profile calculation: the arithmetic alone, and a whole calculation through the
// user-interface layer (read the panel, show the results, replace the curve) on the offscreen
// platform.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "profileCalc.h"
#include "qd57.h"
#include "ui.h"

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

void BM_ProfileTCalcWithReplot(benchmark::State& state) {
    if (quillon::ProfileHandle <= 0) {
        state.SkipWithError("calculator panel not loaded");
        return;
    }
    for (auto _ : state) {
        quillon::Profile_TCalc();
        ProcessSystemEvents();
    }
}
BENCHMARK(BM_ProfileTCalcWithReplot);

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
