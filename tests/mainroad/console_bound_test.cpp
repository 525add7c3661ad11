// The configurator's console keeps its newest lines only, in the model and in the widget that
// shows it, so that a drive that keeps failing cannot fill the memory line by line.
#include <gtest/gtest.h>

#include <QWidget>
#include <string>

#include "line_box.h"
#include "page_set.h"
#include "qd57.h"
#include "ui/ui.h"

namespace qd57::ui::qtview {
QWidget* WindowOfPanel(int panel);
}

namespace {

constexpr int kConsole = 2;
constexpr int kKept = 10000;

std::string Line(int i) { return "Connection timed out (" + std::to_string(i) + ")"; }

std::string ModelLine(int index) {
    char text[256] = "";
    GetTextBoxLine(quillon::MainHandle, kConsole, index, text, sizeof text);
    return text;
}

int ModelLines() {
    int n = 0;
    GetNumTextBoxLines(quillon::MainHandle, kConsole, &n);
    return n;
}

// The console's widget: the text box that shows the lines just written.
const qd57::ui::qtview::LineBox* ConsoleWidget(const std::string& newest) {
    for (const auto* w :
         qd57::ui::qtview::WindowOfPanel(quillon::MainHandle)->findChildren<QWidget*>()) {
        const auto* t = dynamic_cast<const qd57::ui::qtview::LineBox*>(w);
        if (t && t->lineCount() > 0 && t->line(0).toStdString() == newest) return t;
    }
    return nullptr;
}

TEST(Console, KeepsTheNewestLinesOnlyOnceFull) {
    ASSERT_TRUE(mainroad::LoadPageSet());
    DisplayPanel(quillon::MainHandle);
    ResetTextBox(quillon::MainHandle, kConsole, "");
    constexpr int kWritten = kKept + 250;
    for (int i = 0; i < kWritten; ++i) {
        quillon::ConsoleLine(Line(i).c_str());
        if (i % 97 == 0) ProcessSystemEvents();  // the widget follows now and then
        if (i == kKept - 1) {
            ASSERT_EQ(ModelLines(), kKept);  // nothing goes before the console is full
            EXPECT_EQ(ModelLine(kKept - 1), Line(0));
        }
    }
    ProcessSystemEvents();
    // newest on top; the oldest 250 gone
    ASSERT_EQ(ModelLines(), kKept);
    EXPECT_EQ(ModelLine(0), Line(kWritten - 1));
    EXPECT_EQ(ModelLine(kKept - 1), Line(kWritten - kKept));
    const qd57::ui::qtview::LineBox* shown = ConsoleWidget(Line(kWritten - 1));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->lineCount(), kKept);
    EXPECT_EQ(shown->line(shown->lineCount() - 1).toStdString(), Line(kWritten - kKept));
    EXPECT_EQ(shown->line(1).toStdString(), Line(kWritten - 2));
    // only the lines about the view keep their laid-out text
    EXPECT_LT(shown->layoutsHeld(), kKept / 20) << "of " << shown->lineCount() << " lines";
}

}  // namespace
