// One message on the configurator's console while it already holds 10, 1 000 or 100 000 lines,
// with the Qt view on the offscreen platform following it. "shown": the model and the text
// widget updated (what each message costs; Qt paints at most once per pass of the event loop,
// and only what is on screen); "painted": the same with the paint of the console forced every
// time.
#include <benchmark/benchmark.h>

#include <string>

#include "qd57.h"
#include "shown_page_set.h"
#include "ui/ui.h"

namespace qd57::ui::qtview {
void FlushView();
}

namespace {

constexpr int kConsole = 2;

int Lines() {
    int n = 0;
    GetNumTextBoxLines(quillon::MainHandle, kConsole, &n);
    return n;
}

void Fill(int lines) {
    ResetTextBox(quillon::MainHandle, kConsole, "");
    for (int i = 0; i < lines; ++i) {
        const std::string text = "Connection timed out (line " + std::to_string(i) + ")";
        quillon::ConsoleLine(text.c_str());
    }
    ProcessSystemEvents();
}

// Args: lines already there; 1 to paint after each line.
void BM_ConsoleLine(benchmark::State& state) {
    if (!bench::ShownPageSet(state)) return;
    const int size = static_cast<int>(state.range(0));
    const bool paint = state.range(1) != 0;
    Fill(size);
    long n = 0;
    for (auto _ : state) {
        const std::string text = "Connection timed out " + std::to_string(++n);
        quillon::ConsoleLine(text.c_str());
        if (paint)
            ProcessSystemEvents();
        else
            qd57::ui::qtview::FlushView();
        // keep the console at its size: a few lines more than asked at most
        if (Lines() > size + size / 100 + 50) {
            state.PauseTiming();
            Fill(size);
            state.ResumeTiming();
        }
    }
    ProcessSystemEvents();
    state.counters["lines"] = Lines();
}
BENCHMARK(BM_ConsoleLine)
    ->ArgNames({"lines", "painted"})
    ->ArgsProduct({{10, 1000, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
