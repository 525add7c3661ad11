// Quillon under a window manager (openbox) on a real X display, with real X input: windows
// framed inside the screen, the wheel over a field not chosen, the slave address after a click
// into a field, and the test panels' close boxes and places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x_session.h"

namespace {

using namespace qd57::test;
namespace log = drive_sim::logline;

bool Inside(const Rect& r, int width, int height) {
    return r.w > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= width && r.y + r.h <= height;
}

std::string Describe(const Rect& r) {
    return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.w) + " " +
           std::to_string(r.h);
}

TEST(XWindowManager, MainWindowFrameFitsA1366x768Screen) {
    XServer x(1366, 768, true);
    OnDisplay q(x, "print 6 title\nwait 30000\nclose 6\n");
    unsigned long main = 0;
    const std::string title = q.printed("6 title");
    ASSERT_TRUE(WaitUntil([&] { return (main = x.window(title)) != 0; }, 15s))
        << q.app->stderrText();
    // framed (the frame is larger than the window) and wholly on the screen
    Rect frame, client;
    EXPECT_TRUE(WaitUntil(
        [&] {
            frame = x.frame(main);
            client = x.geometry(main);
            return frame.h > client.h && Inside(frame, 1366, 768);
        },
        15s))
        << "frame " << Describe(frame) << ", window " << Describe(client);
    q.app->terminate();
}

// Wheel notches over P0.17 and over a ring of P0, neither chosen, then the stop button: the
// stop is the only write.
TEST(XWindowManager, WheelOverAFieldNotChosenWritesNothing) {
    XServer x(1920, 1200, true);
    DriveSim sim = DriveSim::Tcp({});
    OnDisplay q(x, OpenTcpScript(sim.port()) +
                       "print 6/14/0 3 screen\nprint 6/14/0 17 screen\nprint 6 6 screen\n"
                       "wait 40000\nclose 6\n");
    const Rect field = ParseRect(q.printed("6/14/0 3 screen"));
    const Rect other = ParseRect(q.printed("6/14/0 17 screen"));
    const Rect stop = ParseRect(q.printed("6 6 screen"));
    ASSERT_GT(field.w, 0) << q.app->stderrText();
    ASSERT_GT(stop.w, 0);
    for (const Rect& r : {field, other}) {
        x.xdotool({"mousemove", std::to_string(r.cx()), std::to_string(r.cy())});
        x.xdotool({"click", "--repeat", "3", "4"});  // wheel up
        x.xdotool({"click", "5"});                   // wheel down
    }
    x.click(stop);
    ASSERT_TRUE(
        WaitUntil([&] { return !Matching(sim.logLines(), log::Write(1, 18, 6)).empty(); }, 15s))
        << q.app->stderrText();
    q.app->terminate();
    EXPECT_EQ(Matching(sim.logLines(), "WRITE "), std::vector<std::string>{log::Write(1, 18, 6)});
}

// The write test leaves slave 5 set; a click into a page field reads the panel's slave
// address (1) again, so the stop that follows goes to slave 1.
TEST(XWindowManager, ClickIntoAFieldReadsTheSlaveAddressAgain) {
    XServer x(1920, 1200, true);
    DriveSim sim = DriveSim::Tcp({});
    OnDisplay q(x, OpenTcpScript(sim.port()) +
                       "press 6 4\ncommit 3 6 5\ncommit 3 5 30\ncommit 3 4 7\npress 3 7\n"
                       "close 3\nprint 6/14/0 3 screen\nprint 6 6 screen\nwait 40000\nclose 6\n");
    const Rect field = ParseRect(q.printed("6/14/0 3 screen"));
    const Rect stop = ParseRect(q.printed("6 6 screen"));
    ASSERT_GT(field.w, 0) << q.app->stderrText();
    ASSERT_TRUE(
        WaitUntil([&] { return !Matching(sim.logLines(), log::Write(5, 30, 7)).empty(); }, 15s));
    x.xdotool({"mousemove", std::to_string(field.x + field.w / 3), std::to_string(field.cy()),
               "click", "1"});
    x.click(stop);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !Matching(sim.logLines(), "WRITE slave=").empty() &&
                   Matching(sim.logLines(), "WRITE ").size() >= 2;
        },
        15s))
        << q.app->stderrText();
    q.app->terminate();
    EXPECT_EQ(Matching(sim.logLines(), "WRITE "),
              (std::vector<std::string>{log::Write(5, 30, 7), log::Write(1, 18, 6)}));
}

// Both test panels open apart from each other; the close box (the window manager's Close)
// hides each.
TEST(XWindowManager, TestPanelsOpenApartAndTheirCloseBoxesHideThem) {
    XServer x(1366, 768, true);
    OnDisplay q(x, "press 6 4\npress 6 5\nprint 3 title\nprint 2 title\nwait 40000\nclose 6\n");
    const std::vector<std::string> titles = {q.printed("3 title"), q.printed("2 title")};
    std::vector<unsigned long> ids(2, 0);
    for (size_t i = 0; i < 2; ++i)
        ASSERT_TRUE(WaitUntil(
            [&] { return (ids[i] = x.window(titles[i])) != 0 && x.viewable(ids[i]); }, 15s))
            << titles[i] << q.app->stderrText();
    Rect a, b;
    EXPECT_TRUE(WaitUntil(
        [&] {
            a = x.frame(ids[0]);
            b = x.frame(ids[1]);
            const bool apart =
                a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
            return a.h > x.geometry(ids[0]).h && b.h > x.geometry(ids[1]).h && apart;
        },
        15s))
        << Describe(a) << " / " << Describe(b);
    for (unsigned long id : ids) {
        x.xdotool({"windowactivate", "--sync", std::to_string(id)});
        x.xdotool({"key", "--clearmodifiers", "alt+F4"});  // openbox's Close
        EXPECT_TRUE(WaitUntil([&] { return !x.viewable(id); }, 15s)) << id;
    }
    EXPECT_TRUE(q.app->running()) << q.app->stderrText();
    q.app->terminate();
}

}  // namespace
