// The page refresh over the whole page set of the real panel file: the model alone, and the
// model plus the Qt view up to the frame on the screen (on the platform the program runs on).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "qd57.h"
#include "register_image.h"
#include "shown_page_set.h"
#include "ui/ui.h"
#include "x_frame.h"

namespace {

void FillImage(std::uint16_t seed) {
    for (int i = 0; i < quillon::kImageSize; ++i)
        quillon::RegImage[i] = static_cast<std::uint16_t>(seed * 7919u + i * 31u);
    quillon::RegImage[quillon::REG_MODEL_CODE] = seed % 2 ? 0x101 : 0x1010;
}

// Arg 0: the model alone; arg 1: the view paints each refresh and the frame reaches the screen.
void BM_ShowAllReg(benchmark::State& state) {
    if (!bench::ShownPageSet(state)) return;
    const bool withView = state.range(0) != 0;
    bench::FrameWatch frame;
    std::uint16_t seed = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FillImage(++seed);
        if (withView) frame.arm();
        state.ResumeTiming();
        quillon::ShowAllReg();
        if (!withView) continue;
        frame.settle();
        state.PauseTiming();
        frames += frame.changed();
        state.ResumeTiming();
    }
    if (withView) bench::CountFrames(state, frame, frames);
}
BENCHMARK(BM_ShowAllReg)->ArgName("view")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
