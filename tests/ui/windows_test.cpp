// How the view dresses windows, menus and indicators, with the real widgets offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "ui/model.h"
#include "ui/script.h"
#include "ui/ui.h"

namespace qd57::ui::qtview {
// The view exposes the widget behind a panel handle and a flush that brings pending view changes
// onto the widgets; the tests flush after each change and before reading any widget.
QWidget* WindowOfPanel(int panel);
void FlushView();
}  // namespace qd57::ui::qtview

namespace {

using qd57::ui::qtview::FlushView;
using qd57::ui::qtview::WindowOfPanel;

// Both callbacks do nothing; they only give the panel file callback names to resolve, and resource
// 3, which has a panel callback, is the panel expected to get a close box. The all-null entry ends
// the table.
int PanelCb(int, int, void*, int, int) { return 0; }
void MenuCb(int, int, void*, int) {}
const CallbackEntry kTable[] = {
    UI_PANEL_CB(PanelCb), UI_MENU_CB(MenuCb), {nullptr, nullptr, nullptr, nullptr}};

// The directory comes from the compile-time QD57_UI_TEST_DATA; each call builds a new string, so
// c_str() is used only within the calling expression.
std::string File() { return std::string(QD57_UI_TEST_DATA) + "/windows.uir"; }

class Windows : public ::testing::Test {
  protected:
    // The environment must be set before the engine starts: COM3 gets a named device, while COM1
    // and COM2 fall back to /dev/ttySn with n one less than the port, so COM12 becomes /dev/ttyS11
    // in ComPortNumbersNameTheirDevices.
    static void SetUpTestSuite() {
        ::setenv("QD57_COM3", "/tmp/qd57-cable-a", 1);
        ::unsetenv("QD57_COM1");
        ::unsetenv("QD57_COM2");
        ASSERT_EQ(InitRunTimeEngine(0, nullptr, kTable), 1);
    }
    void SetUp() override {
        // Parent 0 loads resource 1 as a top-level panel; a handle above zero means it loaded.
        main_ = LoadPanel(0, File().c_str(), 1);
        ASSERT_GT(main_, 0);
        DisplayPanel(main_);
        FlushView();
    }
    // Discarding main_ after each test makes every test start from the file's own state.
    void TearDown() override { DiscardPanel(main_); }
    // findChild searches all descendants by object name and gives null when there is none, so
    // callers check before using the result.
    template <class W>
    W* Named(const char* name) {
        FlushView();
        return WindowOfPanel(main_)->findChild<W*>(name);
    }
    template <class W>
    W* First() {
        FlushView();
        return WindowOfPanel(main_)->findChild<W*>();
    }
    int main_ = 0;
};

// Item 3 on the menu bar is the second action of the first menu, so checking it from the program
// must show on actions[1].
TEST_F(Windows, OnlyCheckableMenuItemsCarryACheckBox) {
    auto actions =
        WindowOfPanel(main_)->findChild<QMenuBar*>()->actions().first()->menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_FALSE(actions[0]->isCheckable());  // plain
    EXPECT_TRUE(actions[1]->isCheckable());   // checkable, not checked
    EXPECT_TRUE(actions[2]->isCheckable());   // checked at load
    EXPECT_TRUE(actions[2]->isChecked());
    // the program's marks still show on a checkable item
    SetMenuBarAttribute(GetPanelMenuBar(main_), 3, ATTR_CHECKED, 1);
    FlushView();
    EXPECT_TRUE(actions[1]->isChecked());
}

// A child panel becomes a Qt::Dialog whose native window is transient for main_'s window.
// CustomizeWindowHint is set exactly when there is no close box, and never together with the
// close-button hint. The trace tag is resource times ten plus child, so resource 4 shown as a
// child reports 41 and as a top-level panel 40.
TEST_F(Windows, ChildPanelsStayInFrontAndACloseThatDoesNothingHasNoCloseBox) {
    struct Case {
        int resource;
        int parent;
        bool child;
        bool closeBox;
    } cases[] = {
        {2, main_, true, false},  // the file gives it none
        {3, main_, true, true},   // it has a panel callback
        {4, main_, true, false},  // no callback: closing could do nothing
        {3, 0, false, true},      // top level
        {4, 0, false, false},
    };
    for (const Case& c : cases) {
        int p = LoadPanel(c.parent, File().c_str(), c.resource);
        ASSERT_GT(p, 0);
        DisplayPanel(p);
        FlushView();
        QWidget* w = WindowOfPanel(p);
        ASSERT_TRUE(w);
        SCOPED_TRACE(c.resource * 10 + c.child);
        EXPECT_EQ(w->windowType(), c.child ? Qt::Dialog : Qt::Window);
        if (c.child) {
            ASSERT_TRUE(w->windowHandle());
            EXPECT_EQ(w->windowHandle()->transientParent(), WindowOfPanel(main_)->windowHandle());
        }
        Qt::WindowFlags f = w->windowFlags();
        EXPECT_EQ(f.testFlag(Qt::CustomizeWindowHint), !c.closeBox);
        EXPECT_FALSE(f.testFlag(Qt::CustomizeWindowHint) && f.testFlag(Qt::WindowCloseButtonHint));
        DiscardPanel(p);
    }
}

// Control 2 is a meter whose bounds and value sit in labels around a bar with its text hidden. The
// value label is at least as wide as "-100000" in its font. 250000 is printed as given while the
// bar stands at its maximum.
TEST_F(Windows, MeterWritesItsRangeAndValueOutsideTheBar) {
    SetCtrlAttribute(main_, 2, ATTR_MAX_VALUE, 100000);
    SetCtrlAttribute(main_, 2, ATTR_MIN_VALUE, -100000);
    SetCtrlVal(main_, 2, -12345);
    auto* lo = Named<QLabel>("meterMin");
    ASSERT_TRUE(lo);
    EXPECT_EQ(lo->text(), "-100000");
    EXPECT_EQ(Named<QLabel>("meterMax")->text(), "100000");
    QLabel* value = Named<QLabel>("meterValue");
    EXPECT_EQ(value->text(), "-12345");
    EXPECT_GE(value->minimumWidth(), value->fontMetrics().horizontalAdvance("-100000"));
    QProgressBar* bar = First<QProgressBar>();
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_EQ(bar->value(), -12345);
    // a value beyond the range is written as it is; the bar stops at its end
    SetCtrlVal(main_, 2, 250000);
    FlushView();
    EXPECT_EQ(value->text(), "250000");
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Control 3 is the second meter in child order, hence index 1. Its bar counts thousandths of a
// percent from 0 to 100000, so 42.24 gives 42240 while the label rounds to one decimal, "42.2 %",
// and 100.0 reaches the maximum.
TEST_F(Windows, PercentMeterIsARealBarWithItsPercentage) {
    SetCtrlVal(main_, 3, 42.24);
    FlushView();
    QList<QLabel*> values = WindowOfPanel(main_)->findChildren<QLabel*>("meterValue");
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[1]->text(), "42.2 %");  // one decimal, as the file says
    QList<QProgressBar*> bars = WindowOfPanel(main_)->findChildren<QProgressBar*>();
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars[1]->minimum(), 0);
    EXPECT_EQ(bars[1]->maximum(), 100000);
    EXPECT_EQ(bars[1]->value(), 42240);
    SetCtrlVal(main_, 3, 100.0);
    FlushView();
    EXPECT_EQ(values[1]->text(), "100.0 %");
    EXPECT_EQ(bars[1]->value(), bars[1]->maximum());
}

// The full path is both the text and the tool tip, and the cursor at 0 keeps the start of the path
// in view.
TEST_F(Windows, ShownPathStartsAtItsBeginningAndCarriesItAllInItsToolTip) {
    const std::string path = "/home/technician/firmware/releases/2026/QD57-controller-2.0.0.1.hex";
    SetCtrlVal(main_, 4, path.c_str());
    auto* e = First<QLineEdit>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text().toStdString(), path);
    EXPECT_EQ(e->toolTip().toStdString(), path);
    EXPECT_EQ(e->cursorPosition(), 0);
    EXPECT_EQ(e->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

// Each ring item and the spin box carry "COMn: device" as a tool tip. The box's tip follows its
// value both after SetCtrlVal and after a direct setValue with no flush between.
TEST_F(Windows, ComPortNumbersNameTheirDevices) {
    auto* ring = First<QComboBox>();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->itemData(0, Qt::ToolTipRole).toString(), "COM1: /dev/ttyS0");
    EXPECT_EQ(ring->itemData(1, Qt::ToolTipRole).toString(), "COM2: /dev/ttyS1");
    EXPECT_EQ(ring->itemData(2, Qt::ToolTipRole).toString(), "COM3: /tmp/qd57-cable-a");
    auto* number = First<QSpinBox>();
    ASSERT_TRUE(number);
    EXPECT_EQ(number->toolTip(), "COM1: /dev/ttyS0");
    SetCtrlVal(main_, 6, 3);
    FlushView();
    EXPECT_EQ(number->toolTip(), "COM3: /tmp/qd57-cable-a");
    number->setValue(12);  // as the user turns it
    EXPECT_EQ(number->toolTip(), "COM12: /dev/ttyS11");
}

// A double box shows a value as Qt's own box does with the same decimals and range, whatever
// the application's default locale, also at and beyond the ends of a double's whole range.
struct NumberText {
    // name labels the case in test names and messages; control is a box id from 2 to 4 on resource
    // 5.
    const char* name;
    int control;
    double value;
};
// Printing only the name makes failure messages read as the case instead of the struct's bytes.
void PrintTo(const NumberText& c, std::ostream* os) { *os << c.name; }
constexpr double kMost = std::numeric_limits<double>::max();
// 1.8446744073709552e19 is 2^64, one past the largest unsigned 64-bit integer. Control 4 has a
// narrower range, which 1e200 lies outside.
const NumberText kNumberTexts[] = {
    {"AnOrdinaryValue", 2, 12.5},
    {"TheLargestDouble", 2, kMost},
    {"TheLowestDouble", 3, -kMost},
    {"AHugeValueAtTwoDecimals", 2, 1e300},
    {"TheSameValueAtNoDecimals", 3, 1e300},
    {"JustBeyondWholeNumbersOfSixtyFourBits", 2, 1.8446744073709552e19},
    {"ANegativeHugeValue", 2, -3.5e250},
    {"AValueBeyondANarrowRange", 4, 1e200},
};

// This suite starts the engine itself because it does not use the Windows fixture.
class Numbers : public ::testing::TestWithParam<NumberText> {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitRunTimeEngine(0, nullptr, kTable), 1); }
};

// The text Qt's own box of `box`'s decimals and range shows for `box`'s value.
std::string QtsText(const QDoubleSpinBox* box) {
    // The reference box uses the C locale, as the view's boxes are expected to. The range must be
    // set before the value because QDoubleSpinBox clamps values to its range, whose default is 0
    // to 99.99.
    QDoubleSpinBox plain;
    plain.setLocale(QLocale::c());
    plain.setDecimals(box->decimals());
    plain.setRange(box->minimum(), box->maximum());
    plain.setValue(box->value());
    return plain.text().toStdString();
}

TEST_P(Numbers, ShowTheTextOfQtsOwnBox) {
    const NumberText& c = GetParam();
    // The member before is built before the constructor body runs, so it holds the old default.
    // The destructor restores it even when an ASSERT leaves the test early.
    struct DefaultLocale {
        QLocale before;
        DefaultLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
        ~DefaultLocale() { QLocale::setDefault(before); }
    } decimalComma;
    int p = LoadPanel(0, File().c_str(), 5);
    ASSERT_GT(p, 0);
    // every box once at the largest value first: a text kept for one box is not another's
    for (int id : {2, 3}) SetCtrlVal(p, id, kMost);
    DisplayPanel(p);
    FlushView();
    SetCtrlVal(p, c.control, c.value);
    FlushView();
    QList<QDoubleSpinBox*> boxes = WindowOfPanel(p)->findChildren<QDoubleSpinBox*>();
    ASSERT_EQ(boxes.size(), 3);
    // The index assumes findChildren returns the boxes in control order 2, 3, 4.
    QDoubleSpinBox* box = boxes[c.control - 2];
    EXPECT_EQ(box->value(), c.value);
    // The box keeps the C locale even while the application default uses a decimal comma.
    EXPECT_EQ(box->locale().name().toStdString(), QLocale::c().name().toStdString());
    // Boxes 2 and 3 span every finite double; box 4's narrower range is left unchecked.
    if (c.control != 4) {
        EXPECT_EQ(box->minimum(), -kMost);
        EXPECT_EQ(box->maximum(), kMost);
    }
    // Every box is compared, not only the one that changed, so one box showing another's text is
    // caught.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(boxes[i]->text().toStdString(), QtsText(boxes[i])) << "box " << i + 2;
    DiscardPanel(p);
    FlushView();
}

// Huge values set one after another, more than the box keeps texts of, each shown right.
TEST_F(Numbers, ShowEachOfManyHugeValuesSetInTurn) {
    int p = LoadPanel(0, File().c_str(), 5);
    ASSERT_GT(p, 0);
    DisplayPanel(p);
    FlushView();
    auto* box = WindowOfPanel(p)->findChildren<QDoubleSpinBox*>().value(0);
    ASSERT_TRUE(box);
    for (int i = 0; i < 300; ++i) {
        // Signs alternate and exponents climb, so no two values are equal. For example, i=0 gives
        // 2^70, about 1.18e21, and i=1 gives -(1+1/512)*2^71; the last, i=299, stays far below the
        // double limit near 2^1024.
        const double v = (i % 2 ? -1 : 1) * std::ldexp(1.0 + i / 512.0, 70 + i);
        SetCtrlVal(p, 2, v);
        FlushView();
        ASSERT_EQ(box->text().toStdString(), QtsText(box)) << "value " << i;
    }
    DiscardPanel(p);
    FlushView();
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Texts, Numbers, ::testing::ValuesIn(kNumberTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// A panel that was loaded but never shown answers a script line as one whose window exists.
struct HiddenLine {
    const char* name;
    const char* line;
    const char* out;  // standard output
    const char* err;  // standard error
};
void PrintTo(const HiddenLine& c, std::ostream* os) { *os << c.line; }
// A hidden panel has no screen place, so those lines print an empty value. An edit is refused on
// standard error, and a menu choice prints nothing.
const HiddenLine kHiddenLines[] = {
    {"TheShownTextOfAString", "print 1 4 shown", "1 4 shown = /a/b\n", ""},
    {"TheShownTextOfANumber", "print 1 6 shown", "1 6 shown = 3\n", ""},
    {"NoScreenPlaceOfAControl", "print 1 4 screen", "1 4 screen = \n", ""},
    {"NoScreenPlaceOfThePanel", "print 1 screen", "1 screen = \n", ""},
    {"AnEditIsRefused", "commit 1 6 7", "", "script blocked: commit 1 6 7\n"},
    {"AMenuItemIsChosen", "menu 1 2", "", ""},
};

class HiddenPanel : public ::testing::TestWithParam<HiddenLine> {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitRunTimeEngine(0, nullptr, kTable), 1); }
    // The line's output on a fresh panel, its window built first or not.
    static std::pair<std::string, std::string> Run(const char* line, bool built) {
        if (!qd57::ui::ScriptDriver::active()) {
            auto script = std::filesystem::temp_directory_path() / "qd57-windows-empty.script";
            std::ofstream(script) << "";
            std::string why;
            EXPECT_TRUE(qd57::ui::ScriptDriver::Start(script.string(), &why)) << why;
        }
        int p = LoadPanel(0, File().c_str(), 1);
        EXPECT_GT(p, 0);
        SetCtrlVal(p, 4, "/a/b");
        SetCtrlVal(p, 6, 3);
        if (built) EXPECT_TRUE(WindowOfPanel(p));
        FlushView();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        qd57::ui::ScriptDriver::active()->execute(line);
        std::pair<std::string, std::string> out{::testing::internal::GetCapturedStdout(),
                                                ::testing::internal::GetCapturedStderr()};
        // Control 6 must still read 3 after every line, so no line, the refused commit included,
        // has changed it.
        int v = 0;
        GetCtrlVal(p, 6, &v);
        EXPECT_EQ(v, 3) << "a hidden panel took an edit";
        DiscardPanel(p);
        FlushView();
        return out;
    }
};

TEST_P(HiddenPanel, AnswersAsOneWithItsWindowBuilt) {
    const HiddenLine& c = GetParam();
    // The lazy run must match the expected text, and the built run must match the lazy run on both
    // streams.
    auto lazy = Run(c.line, false);
    EXPECT_EQ(lazy.first, c.out);
    EXPECT_EQ(lazy.second, c.err);
    EXPECT_EQ(lazy, Run(c.line, true));
}

INSTANTIATE_TEST_SUITE_P(Lines, HiddenPanel, ::testing::ValuesIn(kHiddenLines),
                         [](const auto& info) { return std::string(info.param.name); });

// What changed while a panel was not shown is on its window when it first comes up, and the
// window is fitted as one built at load; a child shown first stays in front of its parent.
TEST(HiddenPanelShown, ShowsWhatChangedAndIsFittedAsOneBuiltAtLoad) {
    ASSERT_EQ(InitRunTimeEngine(0, nullptr, kTable), 1);
    const std::string path = "/home/technician/firmware/releases/2026/QD57-controller-2.0.0.1.hex";
    // Every change is made before the first DisplayPanel, then size and grabbed pixels are
    // compared with a window that existed from load.
    auto shown = [&](bool built) {
        int p = LoadPanel(0, File().c_str(), 1);
        EXPECT_GT(p, 0);
        if (built) EXPECT_TRUE(WindowOfPanel(p));
        SetCtrlVal(p, 4, path.c_str());
        SetPanelAttribute(p, ATTR_TITLE, "later title");
        SetMenuBarAttribute(GetPanelMenuBar(p), 3, ATTR_CHECKED, 1);
        DisplayPanel(p);
        FlushView();
        QWidget* w = WindowOfPanel(p);
        EXPECT_TRUE(w && w->isVisible());
        auto* e = w ? w->findChild<QLineEdit*>() : nullptr;
        EXPECT_TRUE(e && e->text().toStdString() == path);
        EXPECT_EQ(w ? w->windowTitle().toStdString() : "", "later title");
        auto* bar = w ? w->findChild<QMenuBar*>() : nullptr;
        EXPECT_TRUE(bar && bar->actions().first()->menu()->actions()[1]->isChecked());
        std::pair<QSize, QImage> seen{w ? w->size() : QSize(), w ? w->grab().toImage() : QImage()};
        DiscardPanel(p);
        FlushView();
        return seen;
    };
    auto lazy = shown(false), built = shown(true);
    EXPECT_EQ(lazy.first, built.first);
    EXPECT_TRUE(lazy.second == built.second) << "the window looks otherwise than one built at load";

    // The parent is never displayed, yet the child still gets the parent's native window as its
    // transient parent.
    int parent = LoadPanel(0, File().c_str(), 1);
    int child = LoadPanel(parent, File().c_str(), 3);
    ASSERT_GT(child, 0);
    DisplayPanel(child);
    FlushView();
    QWidget* w = WindowOfPanel(child);
    ASSERT_TRUE(w && w->windowHandle());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(WindowOfPanel(parent)->isVisible());
    EXPECT_EQ(w->windowHandle()->transientParent(), WindowOfPanel(parent)->windowHandle());
    DiscardPanel(parent);
}

TEST(QtTexts, StockButtonsSpeakThePanelsLanguage) {
    ASSERT_EQ(InitRunTimeEngine(0, nullptr, kTable), 1);
    // A fresh button box each call picks up whichever Qt translation is current at that moment.
    auto yesText = [] {
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Yes)->text();
    };
    // panel files are Chinese: so are Qt's own buttons from the start
    EXPECT_EQ(yesText(), QString::fromUtf8("是(&Y)"));
    qd57::ui::UseLanguage("en_US");  // what localising to an English language file does
    EXPECT_EQ(yesText(), "&Yes");
    qd57::ui::UseLanguage("zh_CN");
    EXPECT_EQ(yesText(), QString::fromUtf8("是(&Y)"));
}

}  // namespace

// The offscreen platform must be set before any QApplication exists, which the engine creates
// during suite setup, so widgets are built without a display.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
