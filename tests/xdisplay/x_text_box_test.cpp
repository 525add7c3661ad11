// The text box's own tests once more on a real X server: there the lines a new line moves are
// copied by the server, not in the program's image, and the screen is read back from it.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "x_session.h"

namespace {

using namespace qd57::test;
using namespace std::chrono_literals;

// Bare, and under a window manager as on a technician's desktop (there the window is framed,
// placed and given the focus by the manager).
class XTextBox : public ::testing::TestWithParam<bool> {};

TEST_P(XTextBox, ShowsOnARealDisplayWhatAFullPaintShows) {
    XServer x(1280, 800, GetParam());
    ProcessOptions options;
    options.env = {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}};
    Process run({QD57_UI_TESTS, "--gtest_filter=Ui.TextBox*"}, options);
    const auto code = run.waitExit(100s);  // a guard against a hang, not a speed bound
    ASSERT_TRUE(code.has_value()) << "still running:\n" << run.stdoutText() << run.stderrText();
    EXPECT_EQ(*code, 0) << run.stdoutText() << run.stderrText();
    // the filter ran the text box's tests, not none
    std::smatch ran;
    const std::string out = run.stdoutText();
    ASSERT_TRUE(std::regex_search(out, ran, std::regex(R"(\[  PASSED  \] (\d+) tests?\.)"))) << out;
    EXPECT_GT(std::stoi(ran[1]), 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Display, XTextBox, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "UnderAWindowManager" : "Bare";
});

}  // namespace
