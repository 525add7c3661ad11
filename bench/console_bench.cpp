// One message on the configurator's console while it already holds 10, 1 000 or 100 000 lines,
// from the call up to the frame with the new line on the screen (on the platform the program
// runs on): every message is painted on its own, the worst case of a stream of messages.
#include <benchmark/benchmark.h>

#include <QWidget>
#include <string>

#include "line_box.h"
#include "qd57.h"
#include "shown_page_set.h"
#include "ui/ui.h"
#include "x_frame.h"

namespace qd57::ui::qtview {
QWidget* WindowOfPanel(int panel);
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
    for (int i = 0; i < 20; ++i) ProcessSystemEvents();
}

// Arg: lines already there.
void BM_ConsoleLine(benchmark::State& state) {
    if (!bench::ShownPageSet(state)) return;
    const int size = static_cast<int>(state.range(0));
    Fill(size);
    bench::FrameWatch frame;
    frame.arm();
    long n = 0, frames = 0;
    for (auto _ : state) {
        const std::string text = "Connection timed out " + std::to_string(++n);
        quillon::ConsoleLine(text.c_str());
        frame.settle();
        state.PauseTiming();
        frames += frame.changed();
        // keep the console at its size: a few lines more than asked at most
        if (Lines() > size + size / 100 + 50) Fill(size);
        frame.arm();
        state.ResumeTiming();
    }
    bench::CountFrames(state, frame, frames);
    ProcessSystemEvents();
    state.counters["lines"] = Lines();
}
BENCHMARK(BM_ConsoleLine)
    ->ArgName("lines")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// The floors under a line, timed the same way, with nothing of the console's own work: one
// pixel of its text area repainted where a new line goes in, and the whole top row (the newest
// line's glyphs drawn again).
void BM_ConsoleRepaint(benchmark::State& state, bool wholeRow) {
    if (!bench::ShownPageSet(state)) return;
    Fill(1000);
    QWidget* area = nullptr;
    for (QWidget* w :
         qd57::ui::qtview::WindowOfPanel(quillon::MainHandle)->findChildren<QWidget*>())
        if (auto* box = dynamic_cast<qd57::ui::qtview::LineBox*>(w))
            if (box->lineCount() > 0 && box->line(0) == "Connection timed out (line 999)")
                area = box->viewport();
    if (!area) {
        state.SkipWithError("no console on the main panel");
        return;
    }
    const QRect part = wholeRow ? QRect(0, 0, area->width(), area->fontMetrics().lineSpacing() + 4)
                                : QRect(area->width() / 2, 4, 1, 1);
    bench::FrameWatch frame;
    frame.arm();
    long frames = 0;
    for (auto _ : state) {
        area->update(part);
        frame.settle();
        state.PauseTiming();
        frames += frame.changed();
        frame.arm();
        state.ResumeTiming();
    }
    bench::CountFrames(state, frame, frames);
}
BENCHMARK_CAPTURE(BM_ConsoleRepaint, pixel, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConsoleRepaint, row, true)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
