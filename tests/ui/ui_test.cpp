// The user-interface layer with the real Qt widgets on the offscreen platform.
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "../support/on_screen.h"
#include "../support/spin_frames.h"
#include "graph_widget.h"
#include "line_box.h"
#include "ui/model.h"
#include "ui/script.h"
#include "utility/utility.h"

// a failed comparison of texts shows them as text
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qd57::ui::qtview {
QWidget* WindowOfPanel(int panel);
void FlushView();
}  // namespace qd57::ui::qtview

namespace {

struct Event {
    int panel, control, event, d1, d2;
    bool onMainThread;
};
std::vector<Event> gEvents;
std::thread::id gMainThread;
int gTicks = 0;
int gMenu = 0;

int CtrlCb(int panel, int control, int event, void*, int d1, int d2) {
    gEvents.push_back({panel, control, event, d1, d2, std::this_thread::get_id() == gMainThread});
    return 0;
}
int PanelCb(int panel, int event, void*, int d1, int d2) {
    gEvents.push_back({panel, 0, event, d1, d2, std::this_thread::get_id() == gMainThread});
    return 0;
}
int TimerCb(int, int, int event, void*, int, int) {
    if (event == EVENT_TIMER_TICK) ++gTicks;
    return 0;
}
void MenuCb(int, int item, void*, int) { gMenu = item; }

const CallbackEntry kTable[] = {UI_CTRL_CB(CtrlCb),
                                UI_PANEL_CB(PanelCb),
                                UI_CTRL_CB(TimerCb),
                                UI_MENU_CB(MenuCb),
                                {nullptr, nullptr, nullptr, nullptr}};

std::string File() { return std::string(QD57_UI_TEST_DATA) + "/test.uir"; }

void Pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        ProcessSystemEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A text box's lines in the model, one text as its widget holds them.
QString ModelText(int panel, int control) {
    int n = 0;
    GetNumTextBoxLines(panel, control, &n);
    QString all;
    char line[512];
    for (int i = 0; i < n; ++i) {
        GetTextBoxLine(panel, control, i, line, sizeof line);
        all += (i ? "\n" : "") + QString::fromUtf8(line);
    }
    return all;
}

class Ui : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        gMainThread = std::this_thread::get_id();
        ASSERT_EQ(InitRunTimeEngine(0, nullptr, kTable), 1);
    }
    void SetUp() override {
        panel_ = LoadPanel(0, File().c_str(), 1);
        ASSERT_GT(panel_, 0);
        DisplayPanel(panel_);
        Pump(20);
        gEvents.clear();
    }
    void TearDown() override { DiscardPanel(panel_); }
    // The text box's own widget (it has no meta-object of its own for findChildren to tell)
    qd57::ui::qtview::LineBox* TextBox(int panel) {
        qd57::ui::qtview::FlushView();
        for (auto* w : qd57::ui::qtview::WindowOfPanel(panel)->findChildren<QWidget*>())
            if (auto* box = dynamic_cast<qd57::ui::qtview::LineBox*>(w)) return box;
        return nullptr;
    }
    template <class W>
    W* Widget(int panel, int nth = 0) {
        qd57::ui::qtview::FlushView();
        auto list = qd57::ui::qtview::WindowOfPanel(panel)->findChildren<W*>();
        return nth < list.size() ? list[nth] : nullptr;
    }
    int panel_ = 0;
};

TEST_F(Ui, ProgramSetsRaiseNoEvent) {
    SetCtrlVal(panel_, 2, 77);
    SetCtrlAttribute(panel_, 4, ATTR_CTRL_VAL, 2.5);
    SetTableCellVal(panel_, 7, MakePoint(2, 1), 9);
    SetCtrlIndex(panel_, 8, 1);
    Pump(50);
    EXPECT_TRUE(gEvents.empty());
    unsigned short v = 0;
    GetCtrlVal(panel_, 2, &v);
    EXPECT_EQ(v, 77);
    // the widget follows the model
    EXPECT_EQ(Widget<QSpinBox>(panel_)->value(), 77);
    int ring = 0;
    GetCtrlVal(panel_, 8, &ring);
    EXPECT_EQ(ring, 60);
}

TEST_F(Ui, ValuesKeepTheirDataType) {
    SetCtrlVal(panel_, 2, 70000);  // u16 wraps like a 16-bit store
    unsigned int v = 0;
    GetCtrlVal(panel_, 2, &v);
    EXPECT_EQ(v, 70000u & 0xFFFF);
    SetCtrlVal(panel_, 4, 1.0 / 3);
    double d = 0;
    GetCtrlVal(panel_, 4, &d);
    EXPECT_DOUBLE_EQ(d, 1.0 / 3);
    int page = 0;
    ASSERT_EQ(GetPanelHandleFromTabPage(panel_, 9, 0, &page), 0);
    SetCtrlVal(page, 2, "abcdefgh");  // held to its 5 characters
    char s[32];
    GetCtrlVal(page, 2, s);
    EXPECT_STREQ(s, "abcde");
}

TEST_F(Ui, ButtonClickRaisesLeftClickThenCommitOnTheUiThread) {
    QTest::mouseClick(Widget<QPushButton>(panel_), Qt::LeftButton);
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[0].event, EVENT_LEFT_CLICK);
    EXPECT_EQ(gEvents[1].event, EVENT_COMMIT);
    EXPECT_EQ(gEvents[1].control, 3);
    EXPECT_TRUE(gEvents[1].onMainThread);
}

TEST_F(Ui, SpinBoxEditRaisesValueChangedThenCommit) {
    auto* sb = Widget<QSpinBox>(panel_);
    sb->setValue(5);  // a user's edit finished
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[0].event, EVENT_VAL_CHANGED);
    EXPECT_EQ(gEvents[1].event, EVENT_COMMIT);
    unsigned short v = 0;
    GetCtrlVal(panel_, 2, &v);
    EXPECT_EQ(v, 5);
    sb->setValue(5000);  // beyond the control's range: the widget keeps it inside
    GetCtrlVal(panel_, 2, &v);
    EXPECT_EQ(v, 1000);
}

TEST_F(Ui, ScriptCellEditCarriesRowAndColumn) {
    std::string why;
    auto script = std::filesystem::temp_directory_path() / "qd57-ui-empty.script";
    std::ofstream(script) << "";
    if (!qd57::ui::ScriptDriver::active()) {
        ASSERT_TRUE(qd57::ui::ScriptDriver::Start(script.string(), &why));
    }
    qd57::ui::ScriptDriver::active()->execute("cell 1 7 3 2 65535");
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[0].event, EVENT_VAL_CHANGED);
    EXPECT_EQ(gEvents[0].d1, 3);
    EXPECT_EQ(gEvents[0].d2, 2);
    EXPECT_EQ(gEvents[1].event, EVENT_COMMIT);
    long long v = 0;
    GetTableCellValInt(panel_, 7, MakePoint(2, 3), &v);
    EXPECT_EQ(v, 65535);
    // the same value again changes nothing: only the commit
    gEvents.clear();
    qd57::ui::ScriptDriver::active()->execute("cell 1 7 3 2 65535");
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].event, EVENT_COMMIT);
}

// A script's value is typed as a user would type it into the widget: a hexadecimal field takes
// hexadecimal digits, and an empty text clears a field.
TEST_F(Ui, ScriptTypesValuesInTheWidgetsNotation) {
    auto script = std::filesystem::temp_directory_path() / "qd57-ui-empty.script";
    std::ofstream(script) << "";
    std::string why;
    if (!qd57::ui::ScriptDriver::active())
        ASSERT_TRUE(qd57::ui::ScriptDriver::Start(script.string(), &why));
    auto* driver = qd57::ui::ScriptDriver::active();
    driver->execute("commit 1 10 255");
    unsigned short hex = 0;
    GetCtrlVal(panel_, 10, &hex);
    EXPECT_EQ(hex, 255);

    int page = 0;
    GetPanelHandleFromTabPage(panel_, 9, 0, &page);
    driver->execute("commit 1/9/0 2 abc");
    driver->execute("commit 1/9/0 2 \"\"");
    char text[16] = "unchanged";
    GetCtrlVal(page, 2, text);
    EXPECT_STREQ(text, "");
}

TEST_F(Ui, ModalPopupBlocksOtherPanels) {
    int pop = LoadPanel(0, File().c_str(), 2);
    ASSERT_GT(pop, 0);
    InstallPopup(pop);
    Pump(20);
    EXPECT_TRUE(qd57::ui::Model::instance().blocked(panel_));
    EXPECT_FALSE(qd57::ui::Model::instance().blocked(pop));
    std::string why;
    auto script = std::filesystem::temp_directory_path() / "qd57-ui-empty.script";
    std::ofstream(script) << "";
    if (!qd57::ui::ScriptDriver::active()) {
        ASSERT_TRUE(qd57::ui::ScriptDriver::Start(script.string(), &why));
    }
    qd57::ui::ScriptDriver::active()->execute("press 1 3");
    EXPECT_TRUE(gEvents.empty());
    qd57::ui::ScriptDriver::active()->execute("press 2 2");
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[1].panel, pop);
    RemovePopup(0);
    DiscardPanel(pop);
    EXPECT_FALSE(qd57::ui::Model::instance().blocked(panel_));
}

TEST_F(Ui, TimersTickOnlyWhileEnabled) {
    gTicks = 0;
    Pump(120);
    EXPECT_EQ(gTicks, 0);
    SetCtrlAttribute(panel_, 6, ATTR_ENABLED, 1);
    Pump(200);
    EXPECT_GT(gTicks, 0);
    SetCtrlAttribute(panel_, 6, ATTR_ENABLED, 0);
    Pump(30);
    int stopped = gTicks;
    Pump(120);
    EXPECT_EQ(gTicks, stopped);
}

TEST_F(Ui, WorkerThreadSetsAreCarriedOutAndCallbacksStayOnTheUiThread) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            InsertTextBoxLine(panel_, 5, -1, "line");
            SetCtrlVal(panel_, 2, i);
        }
        done = true;
    });
    while (!done) Pump(5);
    worker.join();
    Pump(20);
    int lines = 0;
    GetNumTextBoxLines(panel_, 5, &lines);
    EXPECT_EQ(lines, 200);
    EXPECT_EQ(Widget<QSpinBox>(panel_)->value(), 199);
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(Ui, TextBoxInsertsOnTopOrAppends) {
    InsertTextBoxLine(panel_, 5, 0, "A");
    InsertTextBoxLine(panel_, 5, 0, "B");
    InsertTextBoxLine(panel_, 5, -1, "Z");
    char line[16];
    const char* want[] = {"B", "A", "Z"};
    for (int i = 0; i < 3; ++i) {
        GetTextBoxLine(panel_, 5, i, line, sizeof line);
        EXPECT_STREQ(line, want[i]);
    }
    ResetTextBox(panel_, 5, "");
    int n = -1;
    GetNumTextBoxLines(panel_, 5, &n);
    EXPECT_EQ(n, 0);
}

// The console widget follows the model's lines however they arrive: one at a time, several
// between two passes of the event loop, after a reset, or more than the view keeps apart.
TEST_F(Ui, TextBoxWidgetShowsTheModelsLines) {
    struct Step {
        int index;  // -1 appends; -2 resets to `text`
        const char* text;
        bool flush;
    };
    const std::vector<Step> steps = {
        {0, "A", true},
        {0, "B", true},
        {-1, "Z", true},
        {1, "mid", true},
        {0, "C", false},
        {-1, "Y", false},
        {2, "D", false},
        {-2, "", true},
        {0, "first", true},
        {-1, "last", true},
        {-2, "kept", false},
        {0, "two\nparts", true},
        {99, "past the end", true},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.index == -2)
            ResetTextBox(panel_, 5, s.text);
        else
            InsertTextBoxLine(panel_, 5, s.index, s.text);
        if (s.flush) {
            EXPECT_EQ(TextBox(panel_)->text(), ModelText(panel_, 5)) << "step " << i;
        }
    }
    for (int i = 0; i < 600; ++i)
        InsertTextBoxLine(panel_, 5, i % 3 ? 0 : -1, std::to_string(i).c_str());
    EXPECT_EQ(TextBox(panel_)->text(), ModelText(panel_, 5));
}

// What the window shows of the text box (its lines and its scroll bar) after each change is
// what a full paint of it shows: the view draws only what a new or removed line changed, moves
// the rest on screen, and draws the scroll bar only when it looks different.
TEST_F(Ui, TextBoxOnScreenMatchesAFullPaintAfterEachLine) {
    enum class Act { None, ScrollDown, Resize, Dim, Undim, SelectAll, BelowView, WhileHidden };
    struct Step {
        const char* what;
        int index;     // -1 appends
        int lines;     // inserted before the look
        int scroll;    // the scroll bar's value first; -1 leaves it
        int removeAt;  // after the insertions; -1 the last line
        int removes;
        const char* text = nullptr;  // of the lines inserted; "line <n>" when none
        Act act = Act::None;         // before the insertions; Act::ScrollDown after them
    };
    const std::string wide = std::string(20, 'm') + " wide";
    const std::string wrapped = "wrapped " + std::string(80, 'w');
    const std::vector<Step> steps = {
        {"first line", 0, 1, -1, 0, 0},
        {"on top", 0, 1, -1, 0, 0},
        {"appended in view", -1, 1, -1, 0, 0},
        {"in the middle", 1, 1, -1, 0, 0},
        {"last line removed, in view", 0, 0, -1, -1, 1},
        {"middle line removed", 0, 0, -1, 1, 1},
        {"several on top", 0, 5, -1, 0, 0},
        {"many on top", 0, 40, -1, 0, 0},
        {"appended out of view", -1, 3, -1, 0, 0},
        {"oldest removed out of view", 0, 0, -1, -1, 2},
        {"one in, the oldest out", 0, 1, -1, -1, 1},
        {"several in, as many out", 0, 4, -1, -1, 4},
        {"top line removed", 0, 0, -1, 0, 1},
        {"on top, scrolled", 0, 2, 3, 0, 0},
        {"in view, scrolled", 5, 2, 3, 0, 0},
        {"in view removed, scrolled", 0, 0, 3, 6, 1},
        {"top removed, scrolled", 0, 0, 3, 3, 1},
        {"oldest out, scrolled", 0, 1, 3, -1, 1},
        {"scrolled to the end, the end removed", 0, 0, 1000, -1, 2},
        {"back at the top", 0, 3, 0, 0, 0},
        {"a long line", 0, 1, -1, 0, 0},
        {"a wide line on top", 0, 1, -1, 0, 0, wide.c_str()},
        {"a short line above a wide one", 0, 1, -1, 0, 0},
        {"the wide line removed from below a short one", 0, 0, -1, 1, 1},
        {"short lines on top", 0, 30, -1, 0, 0},
        {"a wide line just below the view", 0, 1, -1, 0, 0, wide.c_str(), Act::BelowView},
        {"lines removed in view, the wide one comes up", 0, 0, -1, 0, 3},
        {"scrolled after lines went in", 0, 2, 0, 0, 0, nullptr, Act::ScrollDown},
        {"on top after a scroll", 0, 1, -1, 0, 0},
        {"resized", 0, 1, 0, 0, 0, nullptr, Act::Resize},
        {"on top after a resize", 0, 2, -1, 0, 0},
        {"dimmed", 0, 1, -1, 0, 0, nullptr, Act::Dim},
        {"undimmed", 0, 1, -1, 0, 0, nullptr, Act::Undim},
        {"all selected, lines on top", 0, 2, -1, 0, 0, nullptr, Act::SelectAll},
        {"selected, a line removed", 0, 0, -1, 1, 1},
        {"chinese text", 0, 2, -1, 0, 0, "连接超时 (驱动器没有应答)"},
        {"a line of two parts", 0, 1, -1, 0, 0, "two\nparts"},
        {"above a line of two parts", 0, 1, -1, 0, 0},
        {"a right-to-left line", 0, 1, -1, 0, 0, "שלום עולם"},
        {"above a right-to-left line", 0, 1, -1, 0, 0},
        {"lines in while hidden, then shown", 0, 3, -1, 0, 0, nullptr, Act::WhileHidden},
        {"a wrapped line in while hidden", 0, 1, -1, 0, 0, wrapped.c_str(), Act::WhileHidden},
        {"a wrapped line on top", 0, 1, 0, 0, 0, wrapped.c_str()},
        {"short lines above it", 0, 15, -1, 0, 0},
        {"resized with it far down", 0, 0, -1, 0, 0, nullptr, Act::Resize},
        {"scrolled below it", 0, 0, 17, 0, 0},
        {"scrolled up onto it", 0, 0, 16, 0, 0},
    };
    auto* t = TextBox(panel_);
    ASSERT_NE(t, nullptr);
    auto onScreen = [&] { return qd57test::OnScreen(t); };
    int n = 0;
    for (const Step& s : steps) {
        if (s.scroll >= 0) {
            t->verticalScrollBar()->setValue(s.scroll);
            ProcessSystemEvents();
        }
        int index = s.index;
        switch (s.act) {
            case Act::Resize: t->resize(t->width() - 37, t->height() + 23); break;
            case Act::Dim: SetCtrlAttribute(panel_, 5, ATTR_DIMMED, 1); break;
            case Act::Undim: SetCtrlAttribute(panel_, 5, ATTR_DIMMED, 0); break;
            case Act::SelectAll: t->selectAll(); break;
            case Act::BelowView: index = t->pageRows() + 1; break;
            case Act::WhileHidden: SetCtrlAttribute(panel_, 5, ATTR_VISIBLE, 0); break;
            default: break;
        }
        ProcessSystemEvents();
        for (int i = 0; i < s.lines; ++i) {
            std::string text = s.text ? s.text : "line " + std::to_string(++n);
            if (std::string(s.what) == "a long line") text += std::string(300, 'x');
            InsertTextBoxLine(panel_, 5, index, text.c_str());
        }
        if (s.act == Act::WhileHidden) {
            qd57::ui::qtview::FlushView();
            SetCtrlAttribute(panel_, 5, ATTR_VISIBLE, 1);
        }
        if (s.act == Act::ScrollDown) {
            qd57::ui::qtview::FlushView();
            t->verticalScrollBar()->setValue(t->verticalScrollBar()->value() + 2);
        }
        for (int i = 0; i < s.removes; ++i) {
            int count = 0;
            GetNumTextBoxLines(panel_, 5, &count);
            ASSERT_EQ(DeleteTextBoxLine(panel_, 5, s.removeAt < 0 ? count - 1 : s.removeAt), 0)
                << s.what;
        }
        // a paint that found a line wrapping has the rest drawn on the next pass
        ProcessSystemEvents();
        ProcessSystemEvents();
        const QImage shown = onScreen();
        // each part on its own: a repaint of the frame leaves its children as they were
        t->viewport()->repaint();
        t->verticalScrollBar()->repaint();
        EXPECT_TRUE(shown == onScreen()) << s.what;
        EXPECT_EQ(t->text(), ModelText(panel_, 5)) << s.what;
    }
}

// What a user does to the text box: a drag selects text and Ctrl+C copies it, a double click
// takes a word, typing changes nothing, the keys and the wheel scroll, and a new line on top
// leaves a view the user scrolled away at its place.
TEST_F(Ui, TextBoxSelectsCopiesAndScrollsButTakesNoTyping) {
    for (int i = 0; i < 40; ++i)
        InsertTextBoxLine(panel_, 5, -1, ("line " + std::to_string(i)).c_str());
    auto* t = TextBox(panel_);
    ASSERT_NE(t, nullptr);
    ProcessSystemEvents();
    QWidget* port = t->viewport();
    QScrollBar* bar = t->verticalScrollBar();
    auto rowY = [&](int row) { return 4 + row * t->rowHeight() + t->rowHeight() / 2; };
    const QPoint end(port->width() - 2, rowY(1));
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(1, rowY(0)));
    QTest::mouseMove(port, end);
    QTest::mouseRelease(port, Qt::LeftButton, {}, end);
    EXPECT_EQ(t->selectedText(), "line 0\nline 1");
    QApplication::clipboard()->clear();
    QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "line 0\nline 1");
    // the selection stays on its text when a line goes in above it
    InsertTextBoxLine(panel_, 5, 0, "newest");
    qd57::ui::qtview::FlushView();
    EXPECT_EQ(t->selectedText(), "line 0\nline 1");
    QTest::keyClicks(t, "abc");
    QTest::keyClick(t, Qt::Key_Backspace);
    QTest::keyClick(t, Qt::Key_Delete);
    EXPECT_EQ(t->text(), ModelText(panel_, 5));
    QTest::mouseDClick(port, Qt::LeftButton, {}, QPoint(6, rowY(0)));
    EXPECT_EQ(t->selectedText(), "newest");
    QTest::mouseDClick(port, Qt::LeftButton, {}, QPoint(6, rowY(1)));
    QTest::mouseClick(port, Qt::LeftButton, {}, QPoint(6, rowY(1)));
    EXPECT_EQ(t->selectedText(), "line 0") << "a third click takes the whole line";
    QTest::keyClick(t, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(t->selectedText(), ModelText(panel_, 5));

    QTest::keyClick(t, Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), bar->pageStep());
    QTest::keyClick(t, Qt::Key_Down);
    EXPECT_EQ(bar->value(), bar->pageStep() + 1);
    QTest::keyClick(t, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(bar->maximum(), 41 - bar->pageStep());
    QTest::keyClick(t, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    const QPointF at(10, 10);
    QWheelEvent notch(at, port->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(port, &notch);
    EXPECT_EQ(bar->value(), QApplication::wheelScrollLines());

    bar->setValue(5);
    InsertTextBoxLine(panel_, 5, 0, "newer");
    qd57::ui::qtview::FlushView();
    EXPECT_EQ(bar->value(), 5) << "a view scrolled away stays where it was";
    bar->setValue(0);
    InsertTextBoxLine(panel_, 5, 0, "newer still");
    qd57::ui::qtview::FlushView();
    EXPECT_EQ(bar->value(), 0) << "a view at the top shows the newest line";
    EXPECT_EQ(t->line(0), "newer still");
}

// After each change of a spin box the window shows the frame and arrows the style draws for
// the box as it now is (an arrow greyed at an end of the range, the dimmed look, the focus),
// and a full paint of the window shows the same.
TEST_F(Ui, SpinBoxFrameOnScreenMatchesTheStyleAfterEachChange) {
    struct Step {
        const char* what;
        int value;   // -1 leaves it
        int dimmed;  // -1 leaves it
        int max;     // the control's maximum first; 0 keeps it
        bool focus;  // the box takes the keyboard focus first
    };
    const std::vector<Step> steps = {
        {"a value", 500, -1, 0, false},
        {"another value", 7, -1, 0, false},
        {"at the top of the range", 1000, -1, 0, false},
        {"at the bottom of the range", 0, -1, 0, false},
        {"dimmed", -1, 1, 0, false},
        {"a value while dimmed", 300, -1, 0, false},
        {"at the top while dimmed", 1000, -1, 0, false},
        {"undimmed", -1, 0, 0, false},
        {"focused", -1, -1, 0, true},
        {"a value while focused", 20, -1, 0, false},
        {"a narrower range", 50, -1, 50, false},
        {"a wider range", 50, -1, 900, false},
    };
    auto* sb = Widget<QSpinBox>(panel_);
    ASSERT_NE(sb, nullptr);
    QWidget* window = sb->window();
    auto onScreen = [&] { return qd57test::OnScreen(window); };
    for (const Step& s : steps) {
        if (s.focus) {
            window->activateWindow();
            sb->setFocus(Qt::OtherFocusReason);
        }
        if (s.max) SetCtrlAttribute(panel_, 2, ATTR_MAX_VALUE, s.max);
        if (s.dimmed >= 0) SetCtrlAttribute(panel_, 2, ATTR_DIMMED, s.dimmed);
        if (s.value >= 0) SetCtrlVal(panel_, 2, s.value);
        SetCtrlVal(panel_, 4, s.value * 0.5);
        ProcessSystemEvents();
        const QImage shown = onScreen();
        EXPECT_EQ(qd57test::StaleSpinFrame(window, shown), "") << s.what;
        window->repaint();
        EXPECT_TRUE(shown == onScreen()) << s.what;
    }
}

// What the window shows of a graph after each replot is what a full paint of it shows: a replot
// that keeps the scale repaints only the plot area over a cached frame. (The widget painted
// alone, at another offset, may round a smoothed curve's edge otherwise: the window is.)
TEST_F(Ui, GraphOnScreenMatchesAFullPaintAfterEachReplot) {
    const std::string file = std::string(QD57_UI_TEST_DATA) + "/graph.uir";
    const int gp = LoadPanel(0, file.c_str(), 1);
    ASSERT_GT(gp, 0);
    DisplayPanel(gp);
    ProcessSystemEvents();
    qd57::ui::qtview::GraphWidget* g = nullptr;
    for (QWidget* w : Widget<QWidget>(gp)->window()->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<qd57::ui::qtview::GraphWidget*>(w)) g = found;
    ASSERT_NE(g, nullptr);
    QWidget* window = g->window();
    auto onScreen = [&] { return qd57test::OnScreen(g); };
    const double t[5] = {0, 0.5, 1.5, 2, 2.5}, v[5] = {0, 10, 10, 0, 0};
    const double t2[5] = {0, 1, 1.2, 2, 2.5}, v2[5] = {0, 10, 10, 0, 0};
    const double far[3] = {0, 40, 80}, low[3] = {1, 3, 2};
    int first = 0, second = 0;
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        {"a plot",
         [&] { first = PlotXY(gp, 2, t, v, 5, VAL_DOUBLE, VAL_DOUBLE, 0, 0, 0, 1, VAL_RED); }},
        {"a legend", [&] { SetPlotAttribute(gp, 2, first, ATTR_PLOT_LG_TEXT, "时间-速度"); }},
        {"new plot, same scale",
         [&] {
             DeleteGraphPlot(gp, 2, first, VAL_IMMEDIATE_DRAW);
             first = PlotXY(gp, 2, t2, v2, 5, VAL_DOUBLE, VAL_DOUBLE, 0, 0, 0, 1, VAL_RED);
         }},
        {"cursor moved", [&] { SetGraphCursor(gp, 2, 1, 1.7, 4); }},
        {"second plot, wider scale",
         [&] {
             second = PlotXY(gp, 2, far, low, 3, VAL_DOUBLE, VAL_DOUBLE, 0, 0, 0, 1, 0x00C000);
         }},
        {"axis range changed",
         [&] { SetAxisRange(gp, 2, VAL_MANUAL, 0.5, 2.5, VAL_MANUAL, -1, 12); }},
        {"a range too wide to number",
         [&] { SetAxisRange(gp, 2, VAL_MANUAL, -1e308, 1e308, VAL_MANUAL, 0, 1e-300); }},
        {"autoscale again", [&] { SetAxisRange(gp, 2, VAL_AUTOSCALE, 0, 0, VAL_AUTOSCALE, 0, 0); }},
        {"plot deleted", [&] { DeleteGraphPlot(gp, 2, second, VAL_IMMEDIATE_DRAW); }},
        {"plots cleared", [&] { DeleteGraphPlot(gp, 2, -1, VAL_IMMEDIATE_DRAW); }},
        {"plot after clearing",
         [&] { PlotXY(gp, 2, t, v, 5, VAL_DOUBLE, VAL_DOUBLE, 0, 0, 0, 1, 0x3060FF); }},
        {"window resized", [&] { window->resize(window->width() + 60, window->height() + 40); }},
    };
    for (const Step& s : steps) {
        const QImage before = onScreen();
        s.act();
        qd57::ui::qtview::FlushView();
        ProcessSystemEvents();
        const QImage shown = onScreen();
        EXPECT_FALSE(shown == before) << s.what << ": the screen did not change";
        // the whole window painted again, off the screen
        const QImage full = window->grab()
                                .toImage()
                                .copy(QRect(g->mapTo(window, QPoint(0, 0)), g->size()))
                                .convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shown == full) << s.what;
    }
    // what it kept drawn follows the widget's size: a new graph with the same curve paints alike
    qd57::ui::qtview::GraphWidget fresh;
    qd57::ui::Control c;
    c.kind = qd57::ui::Kind::Graph;
    c.xAxis.label = "时间 (s)";
    c.yAxis.label = "速度 (r/s)";
    c.plots.push_back({1, {t, t + 5}, {v, v + 5}, 0x3060FF, 0, ""});
    GetGraphCursor(gp, 2, 1, &c.cursorX, &c.cursorY);
    fresh.setFont(g->font());
    fresh.setPalette(g->palette());
    fresh.resize(g->size());
    fresh.setData(c);
    EXPECT_TRUE(g->grab().toImage() == fresh.grab().toImage());
    DiscardPanel(gp);
}

// A spin box shows what the program set, inside its range or not, and takes the control's own
// range again when that changes.
TEST_F(Ui, SpinBoxShowsProgramValuesOutsideItsRange) {
    struct Step {
        int value;
        int max;       // the control's maximum set before the value; 0 keeps it
        int shownMax;  // the spin box's maximum afterwards; 0: not checked
    };
    const std::vector<Step> steps = {
        {2000, 0, 2000}, {500, 0, 0}, {65535, 0, 65535}, {7, 0, 0}, {50, 100, 100}, {150, 0, 150},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.max) SetCtrlAttribute(panel_, 2, ATTR_MAX_VALUE, s.max);
        SetCtrlVal(panel_, 2, s.value);
        QSpinBox* sb = Widget<QSpinBox>(panel_);
        EXPECT_EQ(sb->value(), s.value) << "step " << i;
        if (s.shownMax) {
            EXPECT_EQ(sb->maximum(), s.shownMax) << "step " << i;
        }
    }
    EXPECT_TRUE(gEvents.empty());
}

// A page that is not shown catches up with its values and dimming when it is brought up.
TEST_F(Ui, HiddenTabPageShowsItsValuesWhenBroughtUp) {
    int page1 = 0;
    ASSERT_EQ(GetPanelHandleFromTabPage(panel_, 9, 1, &page1), 0);
    SetCtrlVal(page1, 2, 42);
    SetCtrlAttribute(page1, 2, ATTR_DIMMED, 1);
    qd57::ui::qtview::FlushView();
    auto* tabs = Widget<QTabWidget>(panel_);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->currentIndex(), 0);
    tabs->setCurrentIndex(1);
    auto* sb = tabs->widget(1)->findChild<QSpinBox*>();
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(sb->value(), 42);
    EXPECT_FALSE(sb->isEnabled());
    // and follows at once while it is shown
    SetCtrlVal(page1, 2, 7);
    qd57::ui::qtview::FlushView();
    EXPECT_EQ(sb->value(), 7);
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(Ui, MenuItemsCheckAndDim) {
    int bar = GetPanelMenuBar(panel_);
    ASSERT_GT(bar, 0);
    int v = -1;
    SetMenuBarAttribute(bar, 5, ATTR_CHECKED, 1);
    GetMenuBarAttribute(bar, 5, ATTR_CHECKED, &v);
    EXPECT_EQ(v, 1);
    EXPECT_LT(SetMenuBarAttribute(bar, 99, ATTR_CHECKED, 1), 0);
}

// A wheel over a field or ring the user has not chosen goes on to what holds it; once chosen
// (focused), a wheel step is an edit like a typed one.
TEST_F(Ui, WheelTurnsOnlyAChosenFieldOrRing) {
    SetCtrlVal(panel_, 2, 5);
    SetCtrlIndex(panel_, 8, 0);
    QSpinBox* sb = Widget<QSpinBox>(panel_);
    QComboBox* ring = Widget<QComboBox>(panel_);
    ASSERT_TRUE(sb && ring);
    auto wheel = [](QWidget* w) {
        QPointF at(w->width() / 2.0, w->height() / 2.0);
        // a notch towards the user: a spin box steps down, a ring goes to its next item
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    };
    auto ringIndex = [&] { return ring->currentIndex(); };
    for (QWidget* w : std::vector<QWidget*>{sb, ring}) {
        EXPECT_EQ(w->focusPolicy(), Qt::StrongFocus);
        wheel(w);
    }
    unsigned short v = 0;
    GetCtrlVal(panel_, 2, &v);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(ringIndex(), 0);
    EXPECT_TRUE(gEvents.empty());

    for (QWidget* w : std::vector<QWidget*>{sb, ring}) {
        w->window()->activateWindow();
        w->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(w->hasFocus());
        wheel(w);
    }
    GetCtrlVal(panel_, 2, &v);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(ringIndex(), 1);
    std::vector<std::pair<int, int>> seen;
    for (const auto& e : gEvents) seen.push_back({e.control, e.event});
    EXPECT_EQ(
        seen,
        (std::vector<std::pair<int, int>>{
            {2, EVENT_VAL_CHANGED}, {2, EVENT_COMMIT}, {8, EVENT_VAL_CHANGED}, {8, EVENT_COMMIT}}));
}

// The mouse button going down on a field, its arrows, a ring or a table raises EVENT_LEFT_CLICK
// before anything the press leads to.
TEST_F(Ui, MouseDownOnEveryInputRaisesLeftClickFirst) {
    SetCtrlVal(panel_, 2, 5);
    QSpinBox* sb = Widget<QSpinBox>(panel_);
    QStyleOptionSpinBox option;
    option.initFrom(sb);
    option.subControls = QStyle::SC_SpinBoxUp;
    const QRect up =
        sb->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, sb);
    QTest::mouseClick(sb, Qt::LeftButton, Qt::NoModifier, up.center());
    std::vector<std::pair<int, int>> seen;
    for (const auto& e : gEvents) seen.push_back({e.control, e.event});
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                        {2, EVENT_LEFT_CLICK}, {2, EVENT_VAL_CHANGED}, {2, EVENT_COMMIT}}));
    struct Case {
        const char* what;
        QWidget* target;
        int control;
    };
    auto* table = Widget<QTableWidget>(panel_);
    ASSERT_TRUE(table);
    const std::vector<Case> cases = {
        {"field text", sb->findChild<QLineEdit*>(), 2},
        {"ring", Widget<QComboBox>(panel_), 8},
        {"table cell", table->viewport(), 7},
    };
    for (const Case& c : cases) {
        gEvents.clear();
        ASSERT_TRUE(c.target) << c.what;
        QTest::mousePress(c.target, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        ASSERT_FALSE(gEvents.empty()) << c.what;
        EXPECT_EQ(gEvents.front().event, EVENT_LEFT_CLICK) << c.what;
        EXPECT_EQ(gEvents.front().control, c.control) << c.what;
        QTest::mouseRelease(c.target, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        if (auto* popup = QApplication::activePopupWidget()) popup->close();
    }
}

// The file dialog offers what the caller allows: a new-folder button only when folders may be
// made, other file types only when the extension is not restricted.
TEST_F(Ui, FileDialogHonoursItsArguments) {
    struct Case {
        const char* what;
        bool allowMakeFolder, restrictExtension;
        bool newFolderShown;
        QStringList filters;
    };
    const std::vector<Case> cases = {
        {"no folder, any type", false, false, false, {"*.ovset", "*"}},
        {"folders, any type", true, false, true, {"*.ovset", "*"}},
        {"no folder, its type only", false, true, false, {"*.ovset"}},
    };
    for (const Case& c : cases) {
        bool seen = false, newFolder = !c.newFolderShown;
        QStringList filters;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            auto* button = d->findChild<QToolButton*>("newFolderButton");
            newFolder = button && button->isVisibleTo(d);
            filters = d->nameFilters();
            seen = true;
            d->reject();
        });
        look.start(5);
        qd57::ui::FileSelectOptions options;
        options.allowMakeFolder = c.allowMakeFolder;
        options.restrictExtension = c.restrictExtension;
        auto chosen = qd57::ui::Model::instance().view->fileSelectPopup(
            std::filesystem::temp_directory_path().string(), "*.ovset", "t", options);
        look.stop();
        EXPECT_FALSE(chosen) << c.what;
        ASSERT_TRUE(seen) << c.what;
        EXPECT_EQ(newFolder, c.newFolderShown) << c.what;
        EXPECT_EQ(filters, c.filters) << c.what;
    }
}

// A cell being typed into keeps the user's unfinished value through a refresh; Escape drops
// the edit and the cell shows the model's value.
TEST_F(Ui, CellEditorKeepsTheUsersValueThroughARefresh) {
    SetTableCellVal(panel_, 7, MakePoint(2, 1), 5);
    auto* table = Widget<QTableWidget>(panel_);
    ASSERT_TRUE(table);
    table->window()->activateWindow();
    table->setFocus();
    table->setCurrentCell(0, 1);
    QTest::keyClick(table, Qt::Key_F2);
    auto* editor = qobject_cast<QDoubleSpinBox*>(table->indexWidget(table->model()->index(0, 1)));
    ASSERT_TRUE(editor);
    QLineEdit* line = editor->findChild<QLineEdit*>();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(line, "12");
    SetTableCellVal(panel_, 7, MakePoint(2, 1), 9);  // a refresh brings another value
    qd57::ui::qtview::FlushView();
    EXPECT_EQ(line->text(), "12");
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(table->indexWidget(table->model()->index(0, 1)), nullptr);
    EXPECT_EQ(table->item(0, 1)->text(), "9");
    long long v = 0;
    GetTableCellValInt(panel_, 7, MakePoint(2, 1), &v);
    EXPECT_EQ(v, 9);
    for (const auto& e : gEvents) EXPECT_NE(e.event, EVENT_COMMIT);
}

TEST(UiLoad, BadPanelFilesGiveNegativeHandles) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("qd57-ui-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "broken.uir") << "{ \"panels\": [ {";
    std::ofstream(dir / "nolist.uir") << "{ \"x\": 1 }";
    struct Case {
        std::string file;
        int resource;
        int expect;
    } cases[] = {
        {(dir / "missing.uir").string(), 1, UIE_FILE_NOT_FOUND},
        {(dir / "broken.uir").string(), 1, UIE_BAD_FILE},
        {(dir / "nolist.uir").string(), 1, UIE_BAD_FILE},
        {File(), 42, UIE_NO_RESOURCE},
        {File(), 3, UIE_UNBOUND_CALLBACK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadPanel(0, c.file.c_str(), c.resource), c.expect) << c.file;
    fs::remove_all(dir);
}

TEST(UiScript, SplitsQuotedWords) {
    auto w = qd57::ui::SplitScriptLine(R"(commit 5/2/1 2 "127.0.0.1 x" "a\"b")");
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[3], "127.0.0.1 x");
    EXPECT_EQ(w[4], "a\"b");
}

TEST(UiFormat, DoublesPrintLikePercentTenG) {
    EXPECT_EQ(qd57::ui::FormatDouble(0.1 + 0.2), "0.3");
    EXPECT_EQ(qd57::ui::FormatDouble(1.0 / 3), "0.3333333333");
    EXPECT_EQ(qd57::ui::FormatDouble(65.535), "65.535");
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
