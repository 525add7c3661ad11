// The settings file where the user may not read or write it, through the real program. Run as
// an unprivileged user when the suite runs as root (tests/support/unprivileged.sh), so that the
// permissions hold.
#include <unistd.h>

#include "settings_common.h"
#include "support/permissions.h"

namespace settings_test {
namespace {

// Root passes every permission check: say so instead of passing for nothing.
bool Enforced() {
    if (qd57::test::PermissionsEnforced()) return true;
    std::cout << "running as root: file permissions are not enforced, test not run\n";
    return false;
}

// Everything in `work` other than the settings file, the links to the build and DSP/.
void ExpectNothingElse(const fs::path& work, const fs::path& ini) {
    for (const fs::directory_entry& e : fs::directory_iterator(work))
        EXPECT_TRUE(e.path() == ini || e.is_symlink() || e.path().filename() == "DSP") << e.path();
}

// An unreadable settings file: one pop-up, then the run goes on as without a file and the file
// is never written.
void UnreadableIsReportedAndLeftUntouched(bool directory) {
    TempDir tmp("qd57-settings");
    const fs::path work = PrepareWorkDir(tmp);
    const fs::path ini = work / "quillset.ini";
    const std::string content = "[Language]\r\nLang = 1033\r\n";
    if (directory) {
        fs::create_directory(ini);
        WriteBytes(ini / "inside", content);
    } else {
        WriteBytes(ini, content);
        fs::permissions(ini, fs::perms::none);
    }
    const RunResult r =
        RunQuillon(tmp, work, std::string(kProbe) + kCommitBaud + "menu 6 8\nclose 6\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    std::vector<std::string> expected = {"dialog message \"Inifile\" \"Error reading Inifile\""};
    for (const std::string& l : Defaults().lines()) expected.push_back(l);
    ExpectInOrder(r.stdoutLines, expected, directory ? "directory" : "no read permission");

    if (directory) {
        EXPECT_TRUE(fs::is_directory(ini));
        EXPECT_EQ(ReadFileText(ini / "inside"), content);
    } else {
        fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(ReadFileText(ini), content);
    }
    ExpectNothingElse(work, ini);
}

TEST(SettingsFileUnreadable, DirectoryIsReportedAndLeftUntouched) {
    UnreadableIsReportedAndLeftUntouched(true);
}

TEST(SettingsFileUnreadable, NoReadPermissionIsReportedAndLeftUntouched) {
    if (!Enforced()) GTEST_SKIP() << "running as root: permissions not enforced";
    UnreadableIsReportedAndLeftUntouched(false);
}

// The close cannot write: the file stays as it was and nothing is reported, though the file
// was applied at start-up and a port commit marked the settings changed.
TEST(SettingsFileWriteProtected, CloseLeavesTheFileAsItWas) {
    if (!Enforced()) GTEST_SKIP() << "running as root: permissions not enforced";
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "write-protected folder" : "write-protected file");
        TempDir tmp("qd57-settings");
        const fs::path work = PrepareWorkDir(tmp);
        const fs::path ini = work / "quillset.ini";
        const std::string content =
            "[ComPort]\r\nComBaud = 19200\r\n\r\n[Language]\r\nLang = 1033\r\n";
        WriteBytes(ini, content);
        const auto protectedPath = folder ? work : ini;
        const auto before = fs::status(protectedPath).permissions();
        fs::permissions(protectedPath,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        const RunResult r = RunQuillon(tmp, work, "print 5/2/0 5\n" + kCommitBaud + "close 6\n");
        fs::permissions(protectedPath, before);
        ASSERT_EQ(r.exitCode, 0) << r.stderrText;
        ExpectInOrder(r.stdoutLines, {"5/2/0 5 = 19200"}, "applied at start-up");
        for (const std::string& line : r.stdoutLines)
            EXPECT_EQ(line.find("dialog"), std::string::npos) << line;
        EXPECT_EQ(ReadFileText(ini), content);
        ExpectNothingElse(work, ini);
    }
}

}  // namespace
}  // namespace settings_test
