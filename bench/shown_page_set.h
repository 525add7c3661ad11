// The configurator's main panel with its pages loaded and shown on the offscreen platform, once
// per benchmark program.
#pragma once

#include <benchmark/benchmark.h>

#include "page_set.h"
#include "qd57.h"
#include "ui/ui.h"

namespace bench {

inline bool ShownPageSet(benchmark::State& state) {
    static const bool loaded = [] {
        if (!mainroad::LoadPageSet()) return false;
        DisplayPanel(quillon::MainHandle);
        ProcessSystemEvents();
        return true;
    }();
    if (!loaded) state.SkipWithError("QD57.uir not loaded");
    return loaded;
}

}  // namespace bench
