/*
 * These functions query an X server; each opens its own connection to the named display and closes
 * it before returning, so calls share no state and may come in any order. FrameOfWindow climbs
 * from a window to the root's child and passes that to PlaceOfWindow. WindowManagerRunning reads
 * the root's _NET_SUPPORTING_WM_CHECK, and WindowViewable reads the map state. A display that
 * cannot be opened gives an empty place or false.
 */
#include "x_frame.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qd57::test {

WindowPlace FrameOfWindow(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return {};
    Window w = window, root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // up to the child of the root: the frame the window manager put the window in
    while (XQueryTree(d, w, &root, &parent, &children, &count)) {
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        w = parent;
    }
    XCloseDisplay(d);
    return PlaceOfWindow(display, w);
}

bool WindowManagerRunning(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    // With only_if_exists set, the atom is None when no client has created it, and the answer is
    // false.
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &items, &after, &data) == Success) {
            found = items == 1;
            if (data) XFree(data);
        }
    }
    XCloseDisplay(d);
    return found;
}

bool WindowViewable(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XWindowAttributes a{};
    // Failure of XGetWindowAttributes returns zero, so the zero-initialised attributes are never
    // read.
    bool viewable = XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable;
    XCloseDisplay(d);
    return viewable;
}

}  // namespace qd57::test
