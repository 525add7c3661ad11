#include "x_frame.h"

// Qt's headers before Xlib's, whose macros (Bool, Status) they would trip over
// clang-format off
#include <QGuiApplication>
#include <qguiapplication_platform.h>
#include "ui/ui.h"

#include <chrono>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <xcb/xcb.h>
// clang-format on

namespace bench {

struct FrameWatch::X {
    Display* dpy = nullptr;
    Damage damage = 0;
    int eventBase = 0;
    xcb_connection_t* qt = nullptr;
};

FrameWatch::FrameWatch() {
    platform_ = QGuiApplication::platformName().toStdString();
    if (platform_ != "xcb") return;
    auto* app = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* dpy = XOpenDisplay(nullptr);
    int eventBase = 0, errorBase = 0;
    if (!app || !dpy || !XDamageQueryExtension(dpy, &eventBase, &errorBase)) {
        if (dpy) XCloseDisplay(dpy);
        platform_ += ", no damage reports";
        return;
    }
    x_ = new X;
    x_->dpy = dpy;
    x_->eventBase = eventBase;
    x_->damage = XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportNonEmpty);
    x_->qt = app->connection();
    XSync(dpy, False);
}

FrameWatch::~FrameWatch() {
    if (!x_) return;
    XDamageDestroy(x_->dpy, x_->damage);
    XCloseDisplay(x_->dpy);
    delete x_;
}

void FrameWatch::arm() {
    if (!x_) return;
    // a paint still owed to what came before lands now, not in the next step
    for (int i = 0; i < 3; ++i) {
        ProcessSystemEvents();
        free(xcb_get_input_focus_reply(x_->qt, xcb_get_input_focus(x_->qt), nullptr));
    }
    XDamageSubtract(x_->dpy, x_->damage, None, None);
    XSync(x_->dpy, False);
    XEvent ev;
    while (XPending(x_->dpy)) XNextEvent(x_->dpy, &ev);
    changed_ = false;
}

void FrameWatch::settle() {
    ProcessSystemEvents();
    if (!x_) return;
    // A paint may wait for a later pass of the event loop (the platform paces its updates):
    // the frame is there when the server reports the screen changed, after every request Qt
    // sent (a round trip on its connection) and the damage they caused (one on ours).
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    for (;;) {
        free(xcb_get_input_focus_reply(x_->qt, xcb_get_input_focus(x_->qt), nullptr));
        XSync(x_->dpy, False);
        XEvent ev;
        while (XPending(x_->dpy)) {
            XNextEvent(x_->dpy, &ev);
            changed_ |= ev.type == x_->eventBase + XDamageNotify;
        }
        if (changed_ || std::chrono::steady_clock::now() > end) return;
        ProcessSystemEvents();
    }
}

bool FrameWatch::changed() { return !x_ || changed_; }

}  // namespace bench
