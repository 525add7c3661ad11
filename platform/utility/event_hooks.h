// How the utility functions reach the user-interface layer without depending on it: the layer
// installs these when the program binds to it. Unset, every thread counts as a worker.
#pragma once

namespace qd57::hooks {

using IsUiThreadFn = bool (*)();
using ProcessEventsFn = void (*)(int maxMilliseconds);

void Install(IsUiThreadFn isUiThread, ProcessEventsFn processEvents);
// Called on the user-interface thread from inside a plain wait: keeps a modal pop-up painted
// without running any callback.
using KeepPaintedFn = void (*)();
void InstallKeepPainted(KeepPaintedFn keepPainted);
void KeepPainted();
bool OnUiThread();
// Processes pending user-interface events for at most maxMilliseconds; no-op when unset.
void ProcessEvents(int maxMilliseconds);

}  // namespace qd57::hooks
