// The real programs on a real X display (Xvfb) under real X input (xdotool): typed numbers
// reach the calculator, a hold-to-run button slid off stops the motor, clicks made during write
// all are dropped while its pop-up is seen moving, and the windows fit a 1366 x 768 screen.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "x_session.h"

namespace {

using namespace qd57::test;
using namespace std::chrono_literals;
namespace log = drive_sim::logline;

std::string OpenTcp(int port) { return OpenTcpScript(port); }

TEST(XInput, TypedSpeedAccelerationAndDecelerationReachTheCalculator) {
    XServer x(1366, 768);
    OnDisplay q(x,
                "press 6 9\nprint 4 6 screen\nprint 4 8 screen\nprint 4 10 screen\n"
                "waitfor 4 10 300 20000\n"
                "press 4 14\nprint 4 6\nprint 4 8\nprint 4 10\nprint 4 17\nprint 4 4\nprint 4 "
                "7\nclose 6\n");
    const std::vector<std::pair<std::string, std::string>> typed = {
        {"4 6 screen", "50"}, {"4 8 screen", "300"}, {"4 10 screen", "300"}};
    for (const auto& [field, value] : typed) {
        Rect r = ParseRect(q.printed(field));
        ASSERT_GT(r.w, 0) << field;
        x.xdotool(
            {"mousemove", std::to_string(r.x + r.w / 3), std::to_string(r.cy()), "click", "1"});
        x.xdotool({"key", "ctrl+a"});
        x.xdotool({"type", value});
        x.xdotool({"key", "Return"});
    }
    ASSERT_TRUE(q.app->waitExit(30s)) << q.app->stderrText();
    EXPECT_EQ(q.printed("4 6"), "50");
    EXPECT_EQ(q.printed("4 8"), "300");
    EXPECT_EQ(q.printed("4 10"), "300");
    // one revolution at 300 r/s²: no room for 50 r/s, the peak is sqrt(300 · 1)
    EXPECT_EQ(q.printed("4 17"), "17.32050808");
    EXPECT_EQ(q.printed("4 4"), "0.05773502692");
    EXPECT_EQ(q.printed("4 7"), "0.1154700538");
    EXPECT_EQ(q.app->stderrText().find("script"), std::string::npos) << q.app->stderrText();
}

TEST(XInput, HoldToRunSlidOffAndReleasedOutsideStops) {
    XServer x(1366, 768);
    DriveSim sim = DriveSim::Tcp({});
    OnDisplay q(
        x, OpenTcp(sim.port()) + "commit 6 14 3\nprint 6/14/3 31 screen\nwait 30000\nclose 6\n");
    Rect b = ParseRect(q.printed("6/14/3 31 screen"));
    ASSERT_GT(b.w, 0);
    x.xdotool({"mousemove", std::to_string(b.cx()), std::to_string(b.cy()), "mousedown", "1"});
    ASSERT_TRUE(
        WaitUntil([&] { return !Matching(sim.logLines(), log::Write(1, 18, 3)).empty(); }, 10s));
    EXPECT_TRUE(Matching(sim.logLines(), log::Write(1, 18, 6)).empty());  // still held: running
    x.xdotool({"mousemove", std::to_string(b.x + b.w + 60), std::to_string(b.cy() + 40)});
    x.xdotool({"mouseup", "1"});
    ASSERT_TRUE(
        WaitUntil([&] { return !Matching(sim.logLines(), log::Write(1, 18, 6)).empty(); }, 10s));
    q.app->terminate();
    EXPECT_EQ(Matching(sim.logLines(), "WRITE "),
              (std::vector<std::string>{log::Write(1, 18, 3), log::Write(1, 18, 6)}));
}

TEST(XInput, ClicksDuringWriteAllAreDroppedAndItsPopupMoves) {
    XServer x(1920, 1080);  // room for every button of the main window
    DriveSim sim = DriveSim::Tcp({});
    OnDisplay q(x,
                OpenTcp(sim.port()) +
                    "print 6 7 screen\nprint 6 6 screen\nprint 6 8 screen\nwait 40000\nclose 6\n");
    Rect download = ParseRect(q.printed("6 7 screen"));
    Rect stop = ParseRect(q.printed("6 6 screen"));
    Rect upload = ParseRect(q.printed("6 8 screen"));
    ASSERT_GT(stop.w, 0);
    x.click(download);
    unsigned long popup = 0;
    ASSERT_TRUE(WaitUntil([&] { return (popup = x.window("下载数据")) != 0; }, 10s))
        << q.app->stdoutText() << q.app->stderrText();
    // clicked while the pop-up is up: a second download and the stop
    x.click(download);
    x.click(stop);
    std::string first;
    ASSERT_TRUE(WaitUntil([&] { return !(first = x.pixels(popup)).empty(); }, 5s));
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::string now = x.pixels(popup);
            return !now.empty() && now != first;
        },
        3s))
        << "the progress pop-up was not repainted";
    ASSERT_TRUE(WaitUntil([&] { return Matching(sim.logLines(), "WRITE ").size() >= 300; }, 30s));
    ASSERT_TRUE(WaitUntil([&] { return x.window("下载数据") == 0; }, 10s));
    // a click after it: once it is carried out, anything queued before it has been too
    x.click(upload);
    ASSERT_TRUE(WaitUntil([&] { return Matching(sim.logLines(), "READ ").size() >= 3; }, 10s));
    q.app->terminate();
    const auto writes = Matching(sim.logLines(), "WRITE ");
    EXPECT_EQ(writes.size(), 300u);
    for (size_t i = 0; i < writes.size() && i < 300; ++i)
        EXPECT_EQ(writes[i], log::Write(1, static_cast<int>(i), 0));
}

// Every window, after every page was shown, in either language (the language is the
// system's when there is no settings file).
TEST(XInput, WindowsFitA1366x768ScreenInBothLanguages) {
    XServer x(1366, 768);
    const std::string pages =
        "commit 6 14 1\ncommit 6 14 2\ncommit 6 14 3\ncommit 6 14 4\ncommit 6 14 0\n"
        "commit 6 15 1\ncommit 6 15 0\n";
    for (const char* lang : {"zh_CN.UTF-8", "en_US.UTF-8"}) {
        OnDisplay q(x,
                    pages +
                        "print 6 title\nprint 6 screen\npress 6 9\nprint 4 screen\npress 6 13\n"
                        "print 5 screen\npress 6 4\nprint 3 screen\npress 6 5\nprint 2 screen\n"
                        "wait 30000\nclose 6\n",
                    "Quillon", lang);
        for (const char* head : {"6 screen", "4 screen", "5 screen", "3 screen", "2 screen"}) {
            Rect r = ParseRect(q.printed(head));
            EXPECT_GT(r.w, 0) << lang << " " << head << q.app->stderrText();
            EXPECT_LE(r.x + r.w, 1366) << lang << " " << head;
            EXPECT_LE(r.y + r.h, 768) << lang << " " << head;
        }
        // the main window takes 1366 x 740, its console and buttons reached by scrolling
        unsigned long main = x.window(q.printed("6 title"));
        ASSERT_NE(main, 0u) << lang;
        x.xdotool({"windowsize", std::to_string(main), "1366", "740"});
        EXPECT_TRUE(WaitUntil(
            [&] {
                Rect g = x.geometry(main);
                return g.w == 1366 && g.h == 740;
            },
            5s))
            << lang;
        q.app->terminate();
    }

    OnDisplay loader(x, "print 1 screen\nwait 30000\n", "DSP/Orvane Loader");
    Rect l = ParseRect(loader.printed("1 screen"));
    EXPECT_GT(l.w, 0);
    EXPECT_LE(l.x + l.w, 1366);
    EXPECT_LE(l.y + l.h, 768);
    loader.app->terminate();
}

// A window that is gone (here an id no client holds on a fresh server) reads as not shown and
// not placed, and the helpers go on working afterwards.
TEST(XWindow, AWindowThatIsGoneReadsAsEmpty) {
    XServer x(640, 480);
    const unsigned long gone = 0x1fffffff;
    EXPECT_TRUE(x.pixels(gone).empty());
    const Rect r = x.geometry(gone);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.w, 0);
    EXPECT_EQ(r.h, 0);
    EXPECT_TRUE(x.pixels(gone).empty());
}

}  // namespace
