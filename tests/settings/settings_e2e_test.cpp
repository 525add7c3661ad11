// The settings file "quillset.ini" and the language choice, through the real program: what the
// start-up applies, what the close writes back, and an unreadable file left alone.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "settings_common.h"

namespace settings_test {
namespace {

// What the start-up leaves on the screen.
const char* const kProbe =
    "print 5/2/0 2\nprint 5/2/0 3\nprint 5/2/0 4\nprint 5/2/0 5\nprint 5/2/0 7\n"
    "print 6 menu 8 checked\nprint 6 menu 9 checked\nprint 6 21\nprint 5 title\n"
    "print 6 13 tooltip\n";

struct Shown {
    int com = 1, stop = 1, parity = 0, baud = 38400, timeout = 100;  // the panel file's values
    bool english = false;  // menu item 8 ticked and the panels localised
    bool banner = false;
    std::string tooltip = "Communication Setup";

    std::vector<std::string> lines() const {
        return {"5/2/0 2 = " + std::to_string(com),
                "5/2/0 3 = " + std::to_string(stop),
                "5/2/0 4 = " + std::to_string(parity),
                "5/2/0 5 = " + std::to_string(baud),
                "5/2/0 7 = " + std::to_string(timeout),
                std::string("6 menu 8 checked = ") + (english ? "1" : "0"),
                std::string("6 menu 9 checked = ") + (english ? "0" : "1"),
                std::string("6 21 = ") + (banner ? "BannerNOLOGO787x100.png" : ""),
                std::string("5 title = ") + (english ? "Communication Setup" : "通讯设置"),
                "6 13 tooltip = " + tooltip};
    }
};

Shown Defaults() { return {}; }
Shown Chinese(std::string tooltip = "Communication Setup") {
    Shown s;
    s.banner = true;
    s.tooltip = std::move(tooltip);
    return s;
}
Shown English() {
    Shown s;
    s.english = true;
    s.banner = true;
    return s;
}
Shown Baud(int baud) {
    Shown s;
    s.baud = baud;
    return s;
}

struct Case {
    const char* name;
    std::optional<std::string> ini;  // nothing: no settings file
    std::string locale;
    Shown shown;
    std::string actions;                  // script lines after the probe
    std::vector<std::string> afterwards;  // lines the actions print
    std::optional<std::string> written;   // the file after the close; nothing: no file
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// the setup panel opens from its button, as a user reaches it
const std::string kCommitBaud = "press 6 13\ncommit 5/2/0 5 9600\n";

std::vector<Case> Cases() {
    Shown texts;
    texts.com = 1, texts.stop = 2, texts.parity = 2, texts.baud = 38400, texts.timeout = -3;
    return {
        {"NoFile", std::nullopt, "en_US.UTF-8", Defaults(),
         kCommitBaud + "menu 6 8\nprint 6 menu 8 checked\nprint 6 menu 9 checked\n",
         {"6 menu 8 checked = 1", "6 menu 9 checked = 0"}, std::nullopt},
        {"EmptyFile", "", "en_US.UTF-8", Defaults(), kCommitBaud, {},
         "[ComPort]\r\nComBaud = 9600\r\n\r\n"},
        {"OnlyComBaud", "[ComPort]\r\nComBaud = 19200\r\n", "en_US.UTF-8", Baud(19200), "", {},
         "[ComPort]\r\nComBaud = 19200\r\n"},
        {"PortTextsNotWholeNumbers",
         "[ComPort]\r\nComNum = 0x3\r\nComStopBit = 2\r\nComCheck = 2\r\nComTimeOut = -3\r\n"
         "ComBaud = 1.5\r\n",
         "en_US.UTF-8", texts, "", {}, std::nullopt},
        {"Lang2052", "[Language]\r\nLang = 2052\r\n", "en_US.UTF-8", Chinese("通讯设置"), "", {},
         "[Language]\r\nLang = 2052\r\n\r\n"},
        {"Lang1028", "[Language]\r\nLang = 1028\r\n", "en_US.UTF-8", Chinese(), "", {},
         "[Language]\r\nLang = 1028\r\n\r\n"},
        // a language choice moves the marks at once and takes effect at the next start
        {"Lang1033ThenChinese", "[ComPort]\r\nComNum = 3\r\n\r\n[Language]\r\nLang = 1033\r\n",
         "zh_CN.UTF-8", [] { Shown s = English(); s.com = 3; return s; }(),
         "menu 6 9\nprint 6 menu 8 checked\nprint 6 menu 9 checked\nprint 5 title\n"
         "press 6 13\ncommit 5/2/0 2 3\n",
         {"6 menu 8 checked = 0", "6 menu 9 checked = 1", "5 title = Communication Setup"},
         "[ComPort]\r\nComNum = 3\r\n\r\n[Language]\r\nLang = 2052\r\n\r\n"},
        {"LangMinus1", "[Language]\r\nLang = -1\r\n", "zh_CN.UTF-8", English(), "", {},
         "[Language]\r\nLang = 4294967295\r\n\r\n"},
        // the unsigned write-back of -1 is no whole number: the install language decides
        {"LangUnsignedMinus1", "[Language]\r\nLang = 4294967295\r\n", "zh_CN.UTF-8",
         Chinese("通讯设置"), "", {}, "[Language]\r\nLang = 2052\r\n\r\n"},
        {"NoLangZhCN", "[Language]\r\nOther = x\r\n", "zh_CN.UTF-8", Chinese("通讯设置"), "", {},
         "[Language]\r\nOther = x\r\nLang = 2052\r\n\r\n"},
        {"NoLangEnUS", "[Language]\r\n", "en_US.UTF-8", English(), "", {},
         "[Language]\r\nLang = 1033\r\n\r\n"},
        // not applied, yet the stores find the sections, their lookups ignoring case
        {"LowerCaseSections", "[comport]\r\nComBaud = 19200\r\n\r\n[language]\r\nLang = 1033\r\n",
         "en_US.UTF-8", Defaults(), kCommitBaud + "menu 6 8\n", {},
         "[comport]\r\nComBaud = 9600\r\n\r\n[language]\r\nLang = 1033\r\n\r\n"},
    };
}

class SettingsFile : public ::testing::TestWithParam<Case> {};

TEST_P(SettingsFile, StartUpAndClose) {
    const Case& c = GetParam();
    TempDir tmp("qd57-settings");
    const fs::path work = PrepareWorkDir(tmp);
    const fs::path ini = work / "quillset.ini";
    if (c.ini) WriteBytes(ini, *c.ini);

    const RunResult r = RunQuillon(tmp, work, kProbe + c.actions + "close 6\n", c.locale);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    std::vector<std::string> expected = c.shown.lines();
    expected.insert(expected.end(), c.afterwards.begin(), c.afterwards.end());
    ExpectInOrder(r.stdoutLines, expected, c.name);
    for (const std::string& line : r.stdoutLines)
        EXPECT_EQ(line.find("dialog message"), std::string::npos) << line;

    if (c.written) {
        EXPECT_EQ(ReadFileText(ini), *c.written);
    } else if (c.ini) {
        EXPECT_EQ(ReadFileText(ini), *c.ini);
    } else {
        EXPECT_FALSE(fs::exists(ini));
    }
    // Nothing but the file itself is left behind.
    for (const fs::directory_entry& e : fs::directory_iterator(work))
        EXPECT_TRUE(e.path() == ini || e.is_symlink() || e.path().filename() == "DSP") << e.path();
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFile, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An unreadable settings file: one pop-up, then the run goes on as without a file and the file
// is never written.
TEST(SettingsFileUnreadable, ReportedAndLeftUntouched) {
    struct Variant {
        const char* name;
        bool directory;
    };
    std::vector<Variant> variants = {{"directory", true}};
    if (::geteuid() != 0) variants.push_back({"no read permission", false});  // root reads anyway
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        TempDir tmp("qd57-settings");
        const fs::path work = PrepareWorkDir(tmp);
        const fs::path ini = work / "quillset.ini";
        const std::string content = "[Language]\r\nLang = 1033\r\n";
        if (v.directory) {
            fs::create_directory(ini);
            WriteBytes(ini / "inside", content);
        } else {
            WriteBytes(ini, content);
            fs::permissions(ini, fs::perms::none);
        }
        const RunResult r = RunQuillon(
            tmp, work, std::string(kProbe) + kCommitBaud + "menu 6 8\nclose 6\n");
        ASSERT_EQ(r.exitCode, 0) << r.stderrText;
        std::vector<std::string> expected = {"dialog message \"Inifile\" \"Error reading Inifile\""};
        for (const std::string& l : Defaults().lines()) expected.push_back(l);
        ExpectInOrder(r.stdoutLines, expected, v.name);

        if (v.directory) {
            EXPECT_TRUE(fs::is_directory(ini));
            EXPECT_EQ(ReadFileText(ini / "inside"), content);
        } else {
            fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(ReadFileText(ini), content);
        }
        for (const fs::directory_entry& e : fs::directory_iterator(work))
            EXPECT_TRUE(e.path() == ini || e.is_symlink() || e.path().filename() == "DSP") << e.path();
    }
}

}  // namespace
}  // namespace settings_test
