/*
 * Times how long a program takes from its start until the X server has reported damage over the
 * whole visible area of every top-level window mapped since then. A single display connection
 * serves all calls. Each call listens for root's child windows being mapped, moved and unmapped,
 * and for raw damage rectangles, and merges the damage into one region. It stops when every
 * tracked window lies wholly inside that region, or at the timeout, or when the child exits first.
 * The child's process group is always killed and the listening undone before the call returns.
 */
#include "painted_start.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// A mapped top-level window and its on-screen rectangle.
struct Shown {
    Window id;
    XRectangle place;  // on the screen, clipped to it
};

// The child gets its own process group so that End can kill it together with anything it starts.
// Its exit status is 126 if it cannot enter cwd and 127 if execv fails; argv[0] must be a path,
// since execv does not search PATH.
pid_t Start(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
            const std::map<std::string, std::string>& env) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// The negative pid sends the signal to the whole group; waitpid then reaps the child.
void End(pid_t pid) {
    kill(-pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

}  // namespace

double PaintedStartMs(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                      const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds timeout, WindowSize* largest) {
    // one connection for all the runs: an X server may start afresh each time its last client
    // goes, and refuse clients meanwhile
    static Display* const dpy = XOpenDisplay(nullptr);
    int damageEvent = 0, damageError = 0;
    if (!dpy || !XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        std::fprintf(stderr, "no X display with damage reports\n");
        return -1;
    }
    const Window root = DefaultRootWindow(dpy);
    const XRectangle screen{0, 0, static_cast<unsigned short>(DisplayWidth(dpy, 0)),
                            static_cast<unsigned short>(DisplayHeight(dpy, 0))};
    XSelectInput(dpy, root, SubstructureNotifyMask);
    // Raw rectangles give one event per damaged area, which is what the union below needs.
    const Damage damage = XDamageCreate(dpy, root, XDamageReportRawRectangles);
    // Events left over from an earlier run are thrown away so they are not counted in this one.
    XSync(dpy, False);
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
    }
    Region painted = XCreateRegion();
    std::vector<Shown> shown;
    // No window yet means not painted; a window that is only partly covered does not count either.
    auto allPainted = [&] {
        if (shown.empty()) return false;
        for (const Shown& s : shown)
            if (XRectInRegion(painted, s.place.x, s.place.y, s.place.width, s.place.height) !=
                RectangleIn)
                return false;
        return true;
    };
    // Clips to the screen: a window at x = -100, 300 wide, gives x 0 and width 200. A window
    // wholly off screen returns false and is not tracked.
    auto placeOf = [&](Window w, XRectangle* r) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, w, &a)) return false;
        const int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
        const int x1 = std::min(a.x + a.width, int(screen.width));
        const int y1 = std::min(a.y + a.height, int(screen.height));
        if (x1 <= x0 || y1 <= y0) return false;
        *r = {static_cast<short>(x0), static_cast<short>(y0), static_cast<unsigned short>(x1 - x0),
              static_cast<unsigned short>(y1 - y0)};
        return true;
    };

    if (largest) *largest = {};
    const auto start = Clock::now();
    const pid_t pid = Start(argv, cwd, env);
    double ms = -1;
    const auto deadline = start + timeout;
    while (ms < 0 && Clock::now() < deadline) {
        // When no event is queued, waits up to 50 ms on the connection, and if still nothing has
        // come, checks whether the child has ended.
        if (!XPending(dpy)) {
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            poll(&p, 1, 50);
            if (!XPending(dpy)) {
                int status;
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    std::fprintf(stderr, "%s ended before its window was painted\n",
                                 argv[0].c_str());
                    XDamageDestroy(dpy, damage);
                    XSelectInput(dpy, root, NoEventMask);
                    XDestroyRegion(painted);
                    return -1;
                }
                continue;
            }
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        // With SubstructureNotifyMask on root, event == root marks root's own children, the
        // top-level windows.
        if (ev.type == MapNotify && ev.xmap.event == root) {
            Shown s{ev.xmap.window, {}};
            if (placeOf(s.id, &s.place)) shown.push_back(s);
        } else if (ev.type == ConfigureNotify && ev.xconfigure.event == root) {
            for (Shown& s : shown)
                if (s.id == ev.xconfigure.window) placeOf(s.id, &s.place);
        } else if (ev.type == UnmapNotify && ev.xunmap.event == root) {
            std::erase_if(shown, [&](const Shown& s) { return s.id == ev.xunmap.window; });
        } else if (ev.type == damageEvent + XDamageNotify) {
            // The damage object is on root, so these rectangles are in screen coordinates.
            XRectangle r = reinterpret_cast<XDamageNotifyEvent&>(ev).area;
            XUnionRectWithRegion(&r, painted, painted);
        } else {
            // Other events cannot change the outcome, so the check is skipped.
            continue;
        }
        if (allPainted()) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // Records the largest window present at the moment all windows were found painted.
            for (const Shown& s : shown)
                if (largest && s.place.width * s.place.height > largest->width * largest->height)
                    *largest = {s.place.width, s.place.height};
        }
    }
    // The program is killed on success too, so that nothing is left running into the next run.
    End(pid);
    if (ms < 0) std::fprintf(stderr, "%s: no painted window\n", argv[0].c_str());
    XDamageDestroy(dpy, damage);
    XSelectInput(dpy, root, NoEventMask);
    // Discards queued events so that nothing carries over into the next call on the shared
    // connection.
    XSync(dpy, True);
    XDestroyRegion(painted);
    return ms;
}

}  // namespace bench
