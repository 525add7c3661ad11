// What a window manager has made of a window, read with Xlib (kept apart: its macros clash
// with the test framework's names).
#pragma once

#include <string>

#include "x_window.h"

namespace qd57::test {

// The window manager's frame around the window (the window itself when it is not framed).
WindowPlace FrameOfWindow(const std::string& display, unsigned long window);
// Whether a window manager has announced itself on the display's root window.
bool WindowManagerRunning(const std::string& display);
// Whether the window is mapped and shown.
bool WindowViewable(const std::string& display, unsigned long window);

}  // namespace qd57::test
