// An X server of the tests' own, optionally with a window manager, and a program on it under
// an automation script that waits at its end for the test to act.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "x_frame.h"
#include "x_window.h"

namespace qd57::test {

using namespace std::chrono_literals;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

inline Rect ParseRect(const std::string& text) {
    Rect r;
    std::istringstream(text) >> r.x >> r.y >> r.w >> r.h;
    return r;
}

// Waits, at most `limit`, for `done`; polls every 20 ms.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// An X server of its own, with one screen of the size asked for.
class XServer {
  public:
    // With `windowManager`, openbox frames the windows, as on a technician's desktop.
    // -noreset: a server resets when its last client leaves, and a client that connects during
    // the reset is turned away (the probes below come and go before the window manager is in).
    XServer(int width, int height, bool windowManager = false)
        : server_({"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x24"}) {
        auto line = server_.waitForLine([](const std::string& l) { return !l.empty(); }, 15s);
        if (!line) throw std::runtime_error("Xvfb did not start");
        display_ = ":" + *line;
        if (!windowManager) return;
        // a home of its own: openbox keeps its cache and settings there
        ProcessOptions options;
        options.env = {{"DISPLAY", display_},
                       {"HOME", wmHome_.path().string()},
                       {"XDG_CACHE_HOME", (wmHome_.path() / "cache").string()},
                       {"XDG_CONFIG_HOME", (wmHome_.path() / "config").string()}};
        wm_ = std::make_unique<Process>(
            std::vector<std::string>{"openbox", "--sm-disable", "--debug"}, options);
        if (!WaitUntil([&] { return WindowManagerRunning(display_) || !wm_->running(); }, 60s) ||
            !WindowManagerRunning(display_))
            throw std::runtime_error(
                std::string("openbox did not take the display (") +
                (wm_->running() ? std::string("still running")
                                : "exit " + std::to_string(wm_->waitExit(1s).value_or(-1))) +
                "): " + wm_->stderrText());
    }
    ~XServer() {
        if (wm_) wm_->terminate();
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return display_; }

    // Runs xdotool with these arguments; its standard output.
    std::string xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions options;
        options.env = {{"DISPLAY", display_}, {"LC_ALL", "C.UTF-8"}};  // titles are UTF-8
        Process p(argv, options);
        p.waitExit(10s);
        return p.stdoutText();
    }
    void click(const Rect& r) const {
        xdotool({"mousemove", std::to_string(r.cx()), std::to_string(r.cy()), "click", "1"});
    }
    // The window of exactly this title, or 0 (xdotool's own search misses some UTF-8 titles).
    unsigned long window(const std::string& title) const {
        for (const std::string& id : SplitLines(xdotool({"search", "--name", "."})))
            if (xdotool({"getwindowname", id}) == title + "\n") return std::stoul(id);
        return 0;
    }
    Rect geometry(unsigned long window) const {
        WindowPlace p = PlaceOfWindow(display_, window);
        return {p.x, p.y, p.w, p.h};
    }
    std::string pixels(unsigned long window) const { return PixelsOfWindow(display_, window); }

    // The window manager's frame around the window.
    Rect frame(unsigned long window) const {
        WindowPlace p = FrameOfWindow(display_, window);
        return {p.x, p.y, p.w, p.h};
    }
    bool viewable(unsigned long window) const { return WindowViewable(display_, window); }

  private:
    Process server_;
    TempDir wmHome_{"openbox"};
    std::unique_ptr<Process> wm_;
    std::string display_;
};

inline std::vector<std::string> Matching(const std::vector<std::string>& lines,
                                         const std::string& head) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
}

// Quillon on the X server, its script waiting at the end for the test to act.
struct OnDisplay {
    OnDisplay(const XServer& x, const std::string& script, const std::string& program = "Quillon",
              const std::string& lang = "zh_CN.UTF-8")
        : place("x-input") {
        std::ofstream(place.dir / "script.txt") << script;
        auto env = place.env;
        env["LC_ALL"] = "";
        env["LC_MESSAGES"] = "";
        env["LANG"] = lang;
        env["DISPLAY"] = x.display();
        env["QT_QPA_PLATFORM"] = "xcb";
        env["UI_SCRIPT"] = (place.dir / "script.txt").string();
        ProcessOptions options;
        options.env = env;
        options.cwd = program == "Quillon" ? place.work : place.work / "DSP";
        app = std::make_unique<Process>(std::vector<std::string>{(place.work / program).string()},
                                        options);
    }
    // The nth value (from 0) printed as "HEAD = VALUE", once the program has printed it.
    std::string printed(const std::string& head, size_t nth = 0) {
        std::vector<std::string> found;
        WaitUntil(
            [&] {
                found = Matching(app->stdoutLines(), head + " = ");
                return found.size() > nth || !app->running();
            },
            20s);
        return found.size() > nth ? found[nth].substr(head.size() + 3) : std::string();
    }
    Workplace place;
    std::unique_ptr<Process> app;
};

}  // namespace qd57::test
