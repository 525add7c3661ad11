// What the X server holds of a window, read with Xlib (kept apart: its macros clash with
// the test framework's names).
#pragma once

#include <string>

namespace qd57::test {

struct WindowPlace {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where the window lies on its screen; all zero when it does not exist.
WindowPlace PlaceOfWindow(const std::string& display, unsigned long window);
// The window's pixels as the server holds them; empty when it is not shown.
std::string PixelsOfWindow(const std::string& display, unsigned long window);

}  // namespace qd57::test
