#include "x_frame.h"

// Qt's headers before Xlib's, whose macros (Bool, Status) they would trip over
// clang-format off
#include <QGuiApplication>
#include <qguiapplication_platform.h>
#include "ui.h"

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
    ProcessSystemEvents();
    free(xcb_get_input_focus_reply(x_->qt, xcb_get_input_focus(x_->qt), nullptr));
    XDamageSubtract(x_->dpy, x_->damage, None, None);
    XSync(x_->dpy, False);
    XEvent ev;
    while (XPending(x_->dpy)) XNextEvent(x_->dpy, &ev);
}

void FrameWatch::settle() {
    ProcessSystemEvents();
    if (!x_) return;
    // every paint request Qt sent is done once the server answers a request sent after them
    free(xcb_get_input_focus_reply(x_->qt, xcb_get_input_focus(x_->qt), nullptr));
}

bool FrameWatch::changed() {
    if (!x_) return true;
    // the damage of those paints was queued to us before the answer to this round trip
    XSync(x_->dpy, False);
    bool seen = false;
    XEvent ev;
    while (XPending(x_->dpy)) {
        XNextEvent(x_->dpy, &ev);
        seen |= ev.type == x_->eventBase + XDamageNotify;
    }
    return seen;
}

}  // namespace bench
