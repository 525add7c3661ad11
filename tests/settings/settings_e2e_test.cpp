// The settings file "quillset.ini" and the language choice, through the real program: what the
// start-up applies and what the close writes back.
#include <optional>

#include "settings_common.h"

namespace settings_test {
namespace {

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

// clang-format off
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
        // a long unquoted value of a section the program does not know keeps the blank next to
        // its first 80 bytes: no chunk may begin or end with it
        {"LongUnquotedValue",
         "[Language]\r\nLang = 1033\r\n\r\n[Other]\r\nv = " + std::string(79, 'a') + " b" +
             std::string(30, 'c') + "\r\n",
         "en_US.UTF-8", English(), "", {},
         "[Language]\r\nLang = 1033\r\n\r\n[Other]\r\nv Line0001 = " + std::string(78, 'a') +
             "\r\nv Line0002 = a b" + std::string(30, 'c') + "\r\n\r\n"},
        // not applied, yet the stores find the sections, their lookups ignoring case
        {"LowerCaseSections", "[comport]\r\nComBaud = 19200\r\n\r\n[language]\r\nLang = 1033\r\n",
         "en_US.UTF-8", Defaults(), kCommitBaud + "menu 6 8\n", {},
         "[comport]\r\nComBaud = 9600\r\n\r\n[language]\r\nLang = 1033\r\n\r\n"},
    };
}
// clang-format on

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

// The nine tool tips of the main panel: Chinese for the language id 2052 alone.
TEST(SettingsToolTips, ChineseForLanguage2052Only) {
    const struct {
        int id;
        const char* chinese;
        const char* english;
    } tips[] = {
        {13, "通讯设置", "Communication Setup"},  {8, "上传数据", "Upload Data"},
        {7, "下载数据", "Download Data"},         {20, "保存至驱动器", "Save to Driver"},
        {10, "恢复出厂设置", "Reset to Default"}, {12, "保存至硬盘", "Save To Disk"},
        {11, "从硬盘读取", "Read from Disk"},     {6, "停止电机运行", "Stop"},
        {9, "运动轨迹计算器", "Motion Profile"},
    };
    const struct {
        const char* name;
        std::optional<std::string> ini;
        bool chinese;
    } cases[] = {
        {"2052", "[Language]\r\nLang = 2052\r\n", true},
        {"1028", "[Language]\r\nLang = 1028\r\n", false},
        {"3076", "[Language]\r\nLang = 3076\r\n", false},
        {"1033", "[Language]\r\nLang = 1033\r\n", false},
        {"0", "[Language]\r\nLang = 0\r\n", false},
        {"no Language section", "[ComPort]\r\nComNum = 2\r\n", false},
        {"no settings file", std::nullopt, false},
    };
    std::string probe;
    for (const auto& t : tips) probe += "print 6 " + std::to_string(t.id) + " tooltip\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp("qd57-settings");
        const fs::path work = PrepareWorkDir(tmp);
        if (c.ini) WriteBytes(work / "quillset.ini", *c.ini);
        // a Chinese system, so that no case gets Chinese from the install language
        const RunResult r = RunQuillon(tmp, work, probe + "close 6\n", "zh_CN.UTF-8");
        ASSERT_EQ(r.exitCode, 0) << r.stderrText;
        std::vector<std::string> expected;
        for (const auto& t : tips)
            expected.push_back("6 " + std::to_string(t.id) +
                               " tooltip = " + (c.chinese ? t.chinese : t.english));
        std::vector<std::string> shown;
        for (const std::string& l : r.stdoutLines)
            if (l.find(" tooltip = ") != std::string::npos) shown.push_back(l);
        EXPECT_EQ(shown, expected);
    }
}

// The load dialog's path is stored as soon as the dialog returns it, before the file is read:
// a file that cannot be read is remembered all the same.
TEST(SettingsLoadPath, StoredWhenTheFileCannotBeRead) {
    TempDir tmp("qd57-settings");
    const fs::path work = PrepareWorkDir(tmp);
    WriteBytes(work / "quillset.ini", "[Language]\r\nLang = 2052\r\n");
    const RunResult r =
        RunQuillon(tmp, work, "answer file C:\\qd57\\missing.ovset\npress 6 11\nclose 6\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(ReadFileText(work / "quillset.ini"),
              "[Language]\r\nLang = 2052\r\n\r\n"
              "[LoadPath]\r\nPacfgFileLoadPath = \"C:\\\\qd57\\\\missing.ovset\"\r\n\r\n");
}

}  // namespace
}  // namespace settings_test
