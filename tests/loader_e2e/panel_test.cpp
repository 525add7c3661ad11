// The loader's main panel without a drive: title, sector boxes, file dialog, the programming
// button's probe of the firmware file, and the properties file read at start and written at
// exit.
#include <gtest/gtest.h>

#include <optional>

#include "loader_fixture.h"

namespace loader_e2e {
namespace {

using Lines = std::vector<std::string>;

// One properties scenario: what stands on drive D: before the run, the script that drives the main
// panel, and what the path box, the port box and the properties file must hold.
struct PropsCase {
    const char* name;
    std::optional<std::string> props;      // properties file at start; none: no file
    std::optional<std::string> companion;  // companion file left from before
    const char* folderInstead;             // a folder stands where this file would be
    std::string actions;                   // script lines, ending with the window's end
    std::string path;                      // shown at start
    std::string port;
    std::optional<std::string> saved;  // the properties file afterwards
};

// Built with '/' because it names a folder on the host side; kLongPath names the same place as the
// loader sees it through D:, at 3 + 120 + 1 + 120 + 7 = 251 characters, or 263 after
// "hexFileName=".
const std::string kLongDir = std::string(120, 'p') + "/" + std::string(120, 'q');
const std::string kLongPath =
    "D:\\" + std::string(120, 'p') + "\\" + std::string(120, 'q') + "\\fw.hex";

// Worked cases: a one-digit port such as "7" is saved as "07"; the value after the last '=' is
// kept, so "D:\a=b\fw.hex" gives "b\fw.hex"; the first line gives the path whatever its key, so
// "defaultPorts=05" shows "05"; with no file the path is "C:\" and "commit 1 7 4" saves "04".
const PropsCase kPropsCases[] = {
    {"NoFile", std::nullopt, std::nullopt, nullptr, "commit 1 7 4\nclose 1\n", "C:\\", "1",
     "hexFileName=C:\\\ndefaultPorts=04\n"},
    {"OnlyPathLine", "hexFileName=C:\\fw\\app.hex\n", std::nullopt, nullptr, "close 1\n",
     "C:\\fw\\app.hex", "1", "hexFileName=C:\\fw\\app.hex\ndefaultPorts=01\n"},
    {"OneDigitPortByExit", "hexFileName=C:\\fw\\app.hex\ndefaultPorts=7\n", std::nullopt, nullptr,
     "press 1 27\n", "C:\\fw\\app.hex", "7", "hexFileName=C:\\fw\\app.hex\ndefaultPorts=07\n"},
    {"PortWithoutItem", "hexFileName=C:\\a.hex\ndefaultPorts=123\n", std::nullopt, nullptr,
     "close 1\n", "C:\\a.hex", "1", "hexFileName=C:\\a.hex\ndefaultPorts=01\n"},
    {"PortWithoutDigits", "hexFileName=C:\\a.hex\ndefaultPorts=abc\n", std::nullopt, nullptr,
     "close 1\n", "C:\\a.hex", "1", "hexFileName=C:\\a.hex\ndefaultPorts=01\n"},
    {"LastEqualsSign", "hexFileName=D:\\a=b\\fw.hex\ndefaultPorts=02\n", std::nullopt, nullptr,
     "close 1\n", "b\\fw.hex", "2", "hexFileName=b\\fw.hex\ndefaultPorts=02\n"},
    {"LinesByPosition", "defaultPorts=05\npath=C:\\x.hex\n", std::nullopt, nullptr, "close 1\n",
     "05", "1", "hexFileName=05\ndefaultPorts=01\n"},
    {"StaleLongerCompanion", "hexFileName=C:\\fw\\app.hex\ndefaultPorts=03\n",
     std::string(300, 'x') + "\n" + std::string(300, 'y') + "\n", nullptr, "close 1\n",
     "C:\\fw\\app.hex", "3", "hexFileName=C:\\fw\\app.hex\ndefaultPorts=03\n"},
    // The companion cannot be written: the file from before stays as it was.
    {"FailedSaveKeepsFile", "hexFileName=C:\\fw\\app.hex\ndefaultPorts=03\n", std::nullopt,
     "OrvaneLoadertmp.properties", "commit 1 7 9\nclose 1\n", "C:\\fw\\app.hex", "3",
     "hexFileName=C:\\fw\\app.hex\ndefaultPorts=03\n"},
    {"UnopenableFile", std::nullopt, std::nullopt, "OrvaneLoader.properties", "close 1\n", "C:\\",
     "1", std::nullopt},
    // A path too long for the line is not written cut off.
    {"PathTooLongForLine", "hexFileName=C:\\a.hex\ndefaultPorts=02\n", std::nullopt, nullptr,
     "answer file " + kLongPath + "\npress 1 23\nprint 1 3\nclose 1\n", "C:\\a.hex", "2",
     "hexFileName=C:\\\ndefaultPorts=02\n"},
};

// Lets gtest show only the case name in failure messages.
void PrintTo(const PropsCase& c, std::ostream* os) { *os << c.name; }

class Properties : public ::testing::TestWithParam<PropsCase> {};

// The path box (1 3) and the port box (1 7) are printed before the case's own actions, so their
// first lines hold what was read at start.
TEST_P(Properties, ReadAtStartWrittenAtExit) {
    const PropsCase& c = GetParam();
    LoaderHome home;
    if (c.props) home.writeDriveFile("OrvaneLoader.properties", *c.props);
    if (c.companion) home.writeDriveFile("OrvaneLoadertmp.properties", *c.companion);
    if (c.folderInstead) fs::create_directory(home.drive() / c.folderInstead);
    // Every case gets this folder and an empty fw.hex in it, so the long path that
    // PathTooLongForLine answers its file dialog with names a file that exists.
    fs::create_directories(home.drive() / kLongDir);
    home.writeDriveFile(kLongDir + "/fw.hex", "");

    RunResult r = home.run("print 1 3\nprint 1 7\n" + c.actions);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    Lines shown = Printed(r, "1 3");
    // Guards front(), which must not be called on an empty vector.
    ASSERT_FALSE(shown.empty());
    // Only the first printed path is checked; later prints, as in PathTooLongForLine, are not
    // compared.
    EXPECT_EQ(shown.front(), c.path);
    EXPECT_EQ(Printed(r, "1 7"), Lines{c.port});
    // A case with no saved text (UnopenableFile) has a folder where the properties file would be,
    // so there is no file content to compare.
    if (c.saved) {
        EXPECT_EQ(home.readDriveFile("OrvaneLoader.properties"), *c.saved);
        // When a folder takes the companion's name it stays there, so its absence cannot be
        // checked.
        if (!c.folderInstead) {
            EXPECT_FALSE(fs::exists(home.drive() / "OrvaneLoadertmp.properties"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, Properties, ::testing::ValuesIn(kPropsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderPanel, TitleSectorBoxesAndFileDialog) {
    LoaderHome home;
    home.writeDriveFile("fw.hex", HexFile(TestFirmware()));
    // Button 5 switches automatic sector selection, which dims boxes 22 and 15; file type 1
    // selects "*.ehex" and 0 selects "*.hex".
    RunResult r = home.run(
        "print 1 title\n"
        // automatic selection on at start: boxes dimmed, not cleared
        "print 1 22 dimmed\nprint 1 15 dimmed\n"
        "press 1 5\nprint 1 22 dimmed\nprint 1 15 dimmed\n"
        "press 1 22\npress 1 15\nprint 1 22\nprint 1 15\n"
        "press 1 5\nprint 1 22\nprint 1 15\nprint 1 22 dimmed\nprint 1 15 dimmed\n"
        "press 1 5\nprint 1 22\nprint 1 22 dimmed\n"
        // file dialog by file type; a cancelled dialog leaves the path shown
        "commit 1 28 1\npress 1 23\nprint 1 3\n"
        "commit 1 28 0\nanswer file D:\\fw.hex\npress 1 23\nprint 1 3\n"
        "close 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Printed(r, "1 title"), Lines{"Orvane Loader - Build ver 2.0.0.1"});
    // Traced: the boxes start dimmed; the first press of 5 undims them, and 22 and 15 are then
    // pressed to 1; the second press dims them and clears them to 0; the third undims them again,
    // and 22 stays 0.
    EXPECT_EQ(Printed(r, "1 22 dimmed"), (Lines{"1", "0", "1", "0"}));
    EXPECT_EQ(Printed(r, "1 15 dimmed"), (Lines{"1", "0", "1"}));
    EXPECT_EQ(Printed(r, "1 22"), (Lines{"1", "0", "0"}));
    EXPECT_EQ(Printed(r, "1 15"), (Lines{"1", "0"}));
    // The first dialog gets no answer, so it is cancelled and the path stays "C:\"; both dialogs
    // open in "C:\".
    EXPECT_EQ(Dialogs(r), (Lines{R"(dialog file "Select firmware" "*.ehex" "C:\")",
                                 R"(dialog file "Select firmware" "*.hex" "C:\")"}));
    EXPECT_EQ(Printed(r, "1 3"), (Lines{"C:\\", "D:\\fw.hex"}));
    // The path chosen in the second dialog is saved at close, with port 1 written as "01".
    EXPECT_EQ(home.readDriveFile("OrvaneLoader.properties"),
              "hexFileName=D:\\fw.hex\ndefaultPorts=01\n");
}

TEST(LoaderPanel, ProgramButtonRefusesMissingOrMistypedFile) {
    LoaderHome home;
    home.writeDriveFile("fw.hex", HexFile(TestFirmware()));
    home.writeDriveFile("fw.ehex", "0123456789abcdef");
    // The first press of 24 finds no file at this path; the next two pair a file with the wrong
    // type, ".hex" under type 1 and ".ehex" under type 0.
    home.writeProperties("D:\\missing.hex", 1);
    RunResult r = home.run(
        "press 1 24\n"
        "answer file D:\\fw.hex\npress 1 23\ncommit 1 28 1\npress 1 24\n"
        "commit 1 28 0\nanswer file D:\\fw.ehex\npress 1 23\npress 1 24\n"
        // no run was started: the main panel still takes input
        "press 1 25\nprint 1 11\nclose 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    // "script blocked" is printed when the main panel refuses input during a run, so its absence
    // shows that no run started.
    EXPECT_EQ(r.stderrText.find("script blocked"), std::string::npos) << r.stderrText;
    EXPECT_EQ(MessageDialogs(r), (Lines{R"(dialog message "程序文件未发现！" "请选择程序文件！")",
                                        R"(dialog message "文件类型错误！" "文件类型错误！")",
                                        R"(dialog message "文件类型错误！" "文件类型错误！")"}));
    // Button 25 clears the update count, and no run raised it in the meantime.
    EXPECT_EQ(Printed(r, "1 11"), Lines{"0"});
}

}  // namespace
}  // namespace loader_e2e
