// Every numeric control a user can type into, in both programs: typed through its widget it
// takes its minimum and its maximum, and one step beyond either is held to it (and said so).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using namespace qd57::test;
using nlohmann::json;

struct Numeric {
    std::string at;  // PANEL CTRL as a script names it
    std::string type;
    double min = 0, max = 0;
    int precision = 0;
};

// The natural ranges of the value types, as a user of the drive knows them.
const std::map<std::string, std::pair<double, double>> kTypeRanges = {
    {"i8", {-128, 127}},
    {"u8", {0, 255}},
    {"i16", {-32768, 32767}},
    {"u16", {0, 65535}},
    {"i32", {-2147483648.0, 2147483647.0}},
    {"u32", {0, 4294967295.0}},
};

void Collect(const json& controls, const std::string& panel, std::vector<Numeric>* out) {
    for (const auto& c : controls) {
        if (c.value("kind", "") == "tab") {
            const auto& pages = c.at("pages");
            for (size_t i = 0; i < pages.size(); ++i)
                Collect(
                    pages[i].value("controls", json::array()),
                    panel + "/" + std::to_string(c.at("id").get<int>()) + "/" + std::to_string(i),
                    out);
        }
        if (c.value("kind", "") != "numeric" || c.value("indicator", false)) continue;
        Numeric n;
        n.at = panel + " " + std::to_string(c.at("id").get<int>());
        n.type = c.value("type", "i32");
        if (n.type == "double") {
            n.min = c.value("min", -HUGE_VAL);
            n.max = c.value("max", HUGE_VAL);
            n.precision = c.value("precision", 3);
        } else {
            auto r = kTypeRanges.at(n.type);
            n.min = c.value("min", r.first);
            n.max = c.value("max", r.second);
        }
        out->push_back(n);
    }
}

std::vector<Numeric> NumericsOf(const std::filesystem::path& panelFile) {
    std::ifstream in(panelFile);
    json file = json::parse(in);
    std::vector<Numeric> out;
    for (const auto& p : file.at("panels"))
        Collect(p.at("controls"), std::to_string(p.at("resource").get<int>()), &out);
    return out;
}

std::string Text(const Numeric& n, double v) {
    if (n.type != "double") return std::to_string(static_cast<long long>(v));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

struct Expect {
    std::vector<std::string> printed;  // "PANEL CTRL = VALUE", in order
    std::vector<std::string> changed;  // "script changed: LINE -> VALUE", in order
};

// Types min, max and one step beyond each into every control; a double without a range takes
// large numbers as typed, none beyond reach.
std::string Script(const std::vector<Numeric>& all, Expect* e) {
    std::string s;
    auto type = [&](const Numeric& n, const std::string& value, const std::string& shown,
                    bool held = false) {
        std::string line = "commit " + n.at + " " + value;
        s += line + "\nprint " + n.at + "\n";
        e->printed.push_back(n.at + " = " + shown);
        if (held) e->changed.push_back("script changed: " + line + " -> " + shown);
    };
    for (const auto& n : all) {
        if (std::isinf(n.max)) {
            type(n, "987654321.125", "987654321.1");  // printed with ten digits
            type(n, "-987654321.5", "-987654321.5");
            continue;
        }
        double step = n.type == "double" ? std::pow(10.0, -n.precision) : 1;
        type(n, Text(n, n.min), Text(n, n.min));
        type(n, Text(n, n.max), Text(n, n.max));
        type(n, Text(n, n.max + step), Text(n, n.max), true);
        type(n, Text(n, n.min - step), Text(n, n.min), true);
    }
    return s;
}

std::vector<std::string> Lines(const std::string& text, const std::string& head) {
    std::vector<std::string> out;
    for (const auto& l : SplitLines(text))
        if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
}

void ExpectRanges(const RunResult& r, const Expect& e) {
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    std::vector<std::string> printed;
    for (const auto& l : r.stdoutLines)
        if (l.find(" = ") != std::string::npos) printed.push_back(l);
    EXPECT_EQ(printed, e.printed);
    EXPECT_EQ(Lines(r.stderrText, "script"), e.changed);
}

// A few ranges as the drive's documentation gives them, so that a wrong range in the panel
// file is caught too: slave addresses, the 5-bit and 4-bit fields, the read test's count.
TEST(Ranges, PanelFileRangesAreTheDrivesOwn) {
    const auto all = NumericsOf(DistDir() / "QD57.uir");
    const std::map<std::string, std::pair<double, double>> known = {
        {"6 17", {1, 247}},    {"3 6", {1, 247}},      {"2 6", {1, 247}},
        {"6/14/0 9", {0, 31}}, {"6/14/0 23", {0, 15}}, {"2 4", {1, 125}},
    };
    for (const auto& [at, range] : known) {
        bool found = false;
        for (const auto& n : all)
            if (n.at == at) {
                found = true;
                EXPECT_EQ(n.min, range.first) << at;
                EXPECT_EQ(n.max, range.second) << at;
            }
        EXPECT_TRUE(found) << at;
    }
}

TEST(Ranges, EveryNumericOfTheConfiguratorTakesItsRangeTyped) {
    const auto all = NumericsOf(DistDir() / "QD57.uir");
    ASSERT_GT(all.size(), 70u);
    Expect e;
    // the panels a user opens first: calculator, setup, write and read tests
    const std::string open = "press 6 9\npress 6 13\npress 6 4\npress 6 5\n";
    const RunResult r = Workplace("ranges").run(open + Script(all, &e) + "close 6\n");
    ExpectRanges(r, e);
}

TEST(Ranges, EveryNumericOfTheLoaderTakesItsRangeTyped) {
    const auto all = NumericsOf(DistDir() / "DSP" / "Orvane Loader.uir");
    ASSERT_FALSE(all.empty());
    Expect e;
    TempDir dir("ranges-loader");
    const auto work = PrepareWorkDir(dir);
    std::map<std::string, std::string> env = {{"QD57_DRIVE_C", (dir / "c").string()},
                                              {"QD57_DRIVE_D", (dir / "d").string()}};
    std::filesystem::create_directories(dir / "c");
    std::filesystem::create_directories(dir / "d");
    const RunResult r = RunProgram(work / "DSP" / "Orvane Loader", work / "DSP",
                                   Script(all, &e) + "close 1\n", env);
    ExpectRanges(r, e);
}

}  // namespace
