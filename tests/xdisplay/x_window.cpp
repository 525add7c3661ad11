#include "x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>

namespace qd57::test {
namespace {

// Xlib's own handler ends the whole program on an error. A window destroyed or unmapped
// between two requests (BadWindow, BadDrawable, BadMatch) is no fault of the caller: the
// failed request returns nothing, and the helper reports the window as gone.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// A connection of its own per call, with the handler above in place.
class Connection {
  public:
    explicit Connection(const std::string& name) {
        static std::once_flag installed;
        std::call_once(installed, [] { XSetErrorHandler(IgnoreError); });
        d_ = XOpenDisplay(name.c_str());
    }
    ~Connection() {
        if (d_) XCloseDisplay(d_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* get() const { return d_; }

  private:
    Display* d_ = nullptr;
};

}  // namespace

WindowPlace PlaceOfWindow(const std::string& display, unsigned long window) {
    Connection c(display);
    Display* d = c.get();
    if (!d) return {};
    XWindowAttributes a{};
    Window child;
    WindowPlace r;
    if (!XGetWindowAttributes(d, window, &a) ||
        !XTranslateCoordinates(d, window, a.root, 0, 0, &r.x, &r.y, &child))
        return {};
    r.w = a.width;
    r.h = a.height;
    return r;
}

std::string PixelsOfWindow(const std::string& display, unsigned long window) {
    Connection c(display);
    Display* d = c.get();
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
    return bytes;
}

}  // namespace qd57::test
