// What a benchmark of the Qt view times up to: the frame on the screen. On a real X display
// (the xcb platform) a step ends when the view has painted and the X server has taken in
// every request of the paint (a round trip on Qt's own connection), and a second connection
// of ours counts, through the server's damage reports, whether the step changed the screen at
// all. On the offscreen platform a step ends with the paint into the window's buffer.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace bench {

class FrameWatch {
  public:
    FrameWatch();
    ~FrameWatch();
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    // "xcb" or "offscreen": the platform the figures were taken on.
    const std::string& platform() const { return platform_; }
    // Forget what the screen showed so far: the next settle() tells about what follows.
    void arm();
    // Runs the view's pending work and paint and waits until the server reports the frame
    // on the screen (at most 100 ms: a step that changes nothing on screen ends then).
    void settle();
    // Whether the screen changed between arm() and the last settle() (always true off a
    // display).
    bool changed();

  private:
    std::string platform_;
    bool changed_ = false;
    struct X;
    X* x_ = nullptr;
};

// Names the platform on the benchmark's row and counts the steps that reached the screen.
inline void CountFrames(benchmark::State& state, const FrameWatch& frame, long frames) {
    state.SetLabel(frame.platform());
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

}  // namespace bench
