// The real configurator driving its calculator panel through an automation script: the
// start-up profile, the cursor read-out, right-click ranges, unit changes, a second
// calculation, refused inputs and hiding the panel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"

namespace qd57::test {
namespace {

// Numbers compare to 1e-9 relative (the driver prints 10 digits); other words exactly. An
// expectation ending in '*' only has to begin the printed value.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    std::string w;
    for (char ch : s) {
        if (ch == ' ' || ch == ':') {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += ch;
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

bool Number(const std::string& s, double* d) {
    char* end = nullptr;
    *d = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == '\0';
}

bool Matches(const std::string& expected, const std::string& actual) {
    if (!expected.empty() && expected.back() == '*')
        return actual.rfind(expected.substr(0, expected.size() - 1), 0) == 0;
    auto e = Words(expected), a = Words(actual);
    if (e.size() != a.size()) return false;
    for (size_t i = 0; i < e.size(); ++i) {
        double x, y;
        if (Number(e[i], &x) && Number(a[i], &y)) {
            if (std::abs(x - y) > std::abs(x) * 1e-9 + 1e-12) return false;
        } else if (e[i] != a[i]) {
            return false;
        }
    }
    return true;
}

using Check = std::pair<std::string, std::string>;  // print line, expected value

const char* kTrapezoidPoints = "0:0 0.05:10 0.1:10 0.15:0 0.2:0";
const char* kTrianglePoints =
    "0:0 0.04472135955:8.94427191 0.04472135955:8.94427191 0.0894427191:0 0.1341640786:0";

std::vector<Check> Outputs(const char* acc, const char* dec, const char* vmax, const char* ta,
                           const char* td, const char* total) {
    return {{"print 4 19", acc}, {"print 4 18", dec}, {"print 4 17", vmax},
            {"print 4 4", ta},   {"print 4 5", td},   {"print 4 7", total}};
}

// A script line with no expectation is an action.
std::vector<Check> Steps() {
    std::vector<Check> s;
    auto add = [&](std::vector<Check> more) { s.insert(s.end(), more.begin(), more.end()); };
    auto act = [&](const std::string& line) { s.push_back({line, ""}); };
    const auto trapezoid = Outputs("2500", "2500", "10", "0.05", "0.05", "0.15");
    const auto triangle =
        Outputs("2000", "2000", "8.94427191", "0.04472135955", "0.04472135955", "0.0894427191");

    // start-up computed the default move
    add(trapezoid);
    add({{"print 4 2 points", kTrapezoidPoints},
         {"print 4 2 plots", "1"},
         {"print 4 2 legend", "时间-速度"},
         {"print 4 2 color", "16711680"},
         {"print 4 16", ""},
         {"print 4 visible", "0"}});
    // the main panel's button brings the calculator up, where a user can reach it
    act("press 6 9");
    add({{"print 4 visible", "1"}});
    // cursor read-out
    for (auto [t, v] : {std::pair{"0.025", "5"},
                        {"0.05", "10"},
                        {"0.075", "10"},
                        {"0.125", "5"},
                        {"0.16", "0"}}) {
        act(std::string("commit 4 2 ") + t);
        // the cursor's cross stands on the curve: at the speed read out
        add({{"print 4 21", t}, {"print 4 20", v}, {"print 4 2 cursor", std::string(t) + " " + v}});
    }
    act("event 4 2 RIGHT_CLICK");
    add({{"print 4 2 xrange", "manual 0 0.2"}, {"print 4 2 yrange", "manual 0 10"}});
    // a unit change converts its own value only and recomputes nothing
    act("commit 4 13 60");
    add({{"print 4 6", "600"}, {"print 4 8", "200"}, {"print 4 10", "200"}});
    add(trapezoid);
    add({{"print 4 21", "0.16"}, {"print 4 20", "0"}, {"print 4 2 points", kTrapezoidPoints}});
    act("commit 4 13 1");
    add({{"print 4 6", "10"}});
    // editing the total recomputes nothing; the button does, leaving one curve
    act("commit 4 9 4000");
    add({{"print 4 19", "2500"}});
    act("press 4 14");
    add(triangle);
    add({{"print 4 2 points", kTrianglePoints},
         {"print 4 2 plots", "1"},
         {"print 4 2 xrange", "auto*"},
         {"print 4 2 yrange", "manual 0 10"}});
    // refused inputs keep results and curve and say why
    act("commit 4 3 0");
    act("press 4 14");
    add({{"print 4 16", "细分超出范围：1 至 65535 脉冲/转"}});
    add(triangle);
    add({{"print 4 2 points", kTrianglePoints}, {"print 4 2 plots", "1"}});
    act("commit 4 3 10000");
    act("commit 4 9 1073741824");
    act("press 4 14");
    add({{"print 4 16", "总脉冲数超出范围：0 至 1073741823"}});
    add(triangle);
    // back inside: status cleared
    act("commit 4 9 10000");
    act("press 4 14");
    add({{"print 4 16", ""}});
    add(trapezoid);
    // hiding keeps everything
    act("press 4 15");
    add({{"print 4 visible", "0"}});
    act("close 4");
    add({{"print 4 visible", "0"}, {"print 4 7", "0.15"}, {"print 4 2 points", kTrapezoidPoints}});
    act("close 6");
    return s;
}

TEST(ProfileProgram, CalculatorPanelEndToEnd) {
    TempDir dir("profile-e2e");
    auto work = PrepareWorkDir(dir);
    const auto steps = Steps();
    std::string script;
    std::vector<Check> expected;
    for (const auto& [line, value] : steps) {
        script += line + "\n";
        if (line.rfind("print ", 0) == 0) expected.push_back({line.substr(6), value});
    }
    RunResult run = RunProgram(work / "Quillon", work, script, {}, 60s);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText.find("script "), std::string::npos) << run.stderrText;

    ASSERT_EQ(run.stdoutLines.size(), expected.size()) << run.stderrText;
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& line = run.stdoutLines[i];
        const std::string head = expected[i].first + " = ";
        ASSERT_EQ(line.substr(0, head.size()), head) << "line " << i;
        EXPECT_TRUE(Matches(expected[i].second, line.substr(head.size())))
            << "line " << i << ": " << line << " (expected " << expected[i].second << ")";
    }
}

// The status says why in the panel's language; its place is empty while nothing is refused.
TEST(ProfileProgram, RefusalsSpeakThePanelsLanguage) {
    struct Case {
        const char* ini;
        const char* microsteps;
        const char* speed;
    } cases[] = {
        {"[Language]\r\nLang = 2052\r\n", "细分超出范围：1 至 65535 脉冲/转",
         "速度超出范围：须为大于 0 的数"},
        {"[Language]\r\nLang = 1033\r\n",
         "Micro-steps out of range: 1 to 65535 pulses per revolution",
         "Speed out of range: a number above 0"},
    };
    for (const Case& c : cases) {
        TempDir dir("profile-lang");
        auto work = PrepareWorkDir(dir);
        std::ofstream(work / "quillset.ini", std::ios::binary) << c.ini;
        RunResult run = RunProgram(work / "Quillon", work,
                                   "print 4 16\nprint 4 16 label\npress 6 9\n"
                                   "commit 4 3 0\npress 4 14\nprint 4 16\n"
                                   "commit 4 3 10000\ncommit 4 6 0\npress 4 14\nprint 4 16\n"
                                   "close 6\n");
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        EXPECT_EQ(run.stdoutLines, (std::vector<std::string>{"4 16 = ", "4 16 label = ",
                                                             std::string("4 16 = ") + c.microsteps,
                                                             std::string("4 16 = ") + c.speed}));
    }
}

}  // namespace
}  // namespace qd57::test
