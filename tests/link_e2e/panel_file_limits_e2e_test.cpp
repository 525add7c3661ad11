// The real configurator started with a broken panel file: deep nesting, keys the reader needs
// left out, numbers out of range, a huge table. Each is refused at start-up with a message
// that names the file and what is wrong, and the program ends with -1, as for a missing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace fs = std::filesystem;

// The main panel with `controls` (the text of a JSON list) and `more` (further keys).
std::string MainPanel(const std::string& controls, const std::string& more = "") {
    return R"({"panels": [{"resource": 6, "name": "MAIN", "title": "t", "controls": )" + controls +
           more + "}]}";
}

// Tab pages `levels` deep, each holding the next one.
std::string NestedPages(int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += R"([{"id": 2, "kind": "tab", "pages": [{"label": "p", "controls": )";
        close += "}]}]";
    }
    return MainPanel(open + "[]" + close);
}

// Lists nested `levels` deep in one key.
std::string NestedLists(int levels) {
    return MainPanel("[]", R"(, "layout": )" + std::string(levels, '[') + std::string(levels, ']'));
}

std::string Table(const std::string& rows, const std::string& columns) {
    return MainPanel(R"([{"id": 2, "kind": "table", "rows": )" + rows + R"(, "columns": )" +
                     columns + "}]");
}

struct BrokenFile {
    const char* name;
    std::function<std::string()> text;
    const char* why;  // in the message
};

void PrintTo(const BrokenFile& c, std::ostream* os) { *os << c.name; }

const BrokenFile kBroken[] = {
    {"TabPagesTenThousandDeep", [] { return NestedPages(10000); }, "nested more than 64"},
    {"TabPagesNineDeep", [] { return NestedPages(9); }, "tab pages nested more than 8 deep"},
    {"ListsTenThousandDeep", [] { return NestedLists(10000); }, "nested more than 64"},
    {"MenuBarWithoutMenus", [] { return MainPanel("[]", R"(, "menuBar": {"name": "M"})"); },
     "needs a list \"menus\""},
    {"MenuWithoutItems",
     [] { return MainPanel("[]", R"(, "menuBar": {"menus": [{"label": "File"}]})"); },
     "needs a list \"items\""},
    {"ArrayWithoutControls", [] { return MainPanel("[]", R"(, "arrays": [{"id": 1}])"); },
     "needs a list \"controls\""},
    {"WidthBeyondInt", [] { return MainPanel("[]", R"(, "width": 1e12)"); },
     "\"width\" out of range"},
    {"NegativeHeight", [] { return MainPanel("[]", R"(, "height": -5)"); },
     "\"height\" out of range"},
    {"ControlIdBeyondInt", [] { return MainPanel(R"([{"id": 4294967298, "kind": "numeric"}])"); },
     "\"id\" out of range"},
    {"RingValueBeyondRange",
     [] { return MainPanel(R"([{"id": 2, "kind": "ring", "items": [["a", 1e300]]}])"); },
     "a ring item's value out of range"},
    {"TableOfFiftyMillionRows", [] { return Table("50000000", R"([{"label": "a"}])"); },
     "\"rows\" out of range"},
    {"TableOfManyColumns",
     [] {
         std::string columns = "[";
         for (int i = 0; i < 100000; ++i) columns += std::string(i ? "," : "") + "{}";
         return Table("16", columns + "]");
     },
     "more than 64 columns"},
    {"TableWithoutColumns", [] { return MainPanel(R"([{"id": 2, "kind": "table", "rows": 3}])"); },
     "a table needs \"rows\" and \"columns\""},
    {"ColumnsNotAList", [] { return Table("3", "7"); }, "needs a list \"columns\""},
};

class BrokenPanelFile : public testing::TestWithParam<BrokenFile> {};

TEST_P(BrokenPanelFile, RefusedAtStartWithAMessageAndMinusOne) {
    Workplace wp("quillon-panel-file");
    fs::remove(wp.work / "QD57.uir");
    std::ofstream(wp.work / "QD57.uir", std::ios::binary) << GetParam().text();
    const RunResult r = wp.run("print 6 title\nclose 6\n");
    EXPECT_FALSE(r.timedOut) << Dump(r);
    EXPECT_EQ(r.exitCode, 255) << Dump(r);
    EXPECT_TRUE(r.stdoutLines.empty()) << Dump(r);  // no window, no script
    EXPECT_NE(r.stderrText.find("QD57.uir: cannot load panel 6"), std::string::npos)
        << r.stderrText;
    EXPECT_NE(r.stderrText.find(GetParam().why), std::string::npos) << r.stderrText;
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenPanelFile, testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
