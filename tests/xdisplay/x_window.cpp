#include "x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qd57::test {

WindowPlace PlaceOfWindow(const std::string& display, unsigned long window) {
    WindowPlace r;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return r;
    XWindowAttributes a{};
    Window child;
    if (XGetWindowAttributes(d, window, &a)) {
        XTranslateCoordinates(d, window, a.root, 0, 0, &r.x, &r.y, &child);
        r.w = a.width;
        r.h = a.height;
    }
    XCloseDisplay(d);
    return r;
}

std::string PixelsOfWindow(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return {};
    std::string bytes;
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable) {
        if (XImage* img = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width),
                                    static_cast<unsigned>(a.height), AllPlanes, ZPixmap)) {
            bytes.assign(img->data, static_cast<size_t>(img->bytes_per_line) *
                                        static_cast<size_t>(img->height));
            XDestroyImage(img);
        }
    }
    XCloseDisplay(d);
    return bytes;
}

}  // namespace qd57::test
