// Parameter files and the settings file that the program must not replace or cannot read,
// through the real program: write-protected files and folders (run unprivileged, so the kernel
// enforces them under root too), links, named pipes, folders and devices, and a chosen path
// longer than the path buffer.
#include <sys/stat.h>
#include <unistd.h>

#include "settings_common.h"
#include "support/permissions.h"

namespace settings_test {
namespace {

#define REQUIRE_ENFORCED_PERMISSIONS()             \
    ASSERT_TRUE(qd57::test::PermissionsEnforced()) \
        << "permission tests must run unprivileged (qd57_unprivileged)"

mode_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ParameterFileSave, WriteProtectedTargetsLinksAndPipes) {
    REQUIRE_ENFORCED_PERMISSIONS();
    TempDir tmp("qd57-params");
    const fs::path work = PrepareWorkDir(tmp);
    const fs::path files = tmp / "files";
    fs::create_directories(files / "ro-folder");
    fs::create_directories(files / "real");
    const fs::path ro = files / "ro.ovset";
    WriteBytes(ro, "keep this");
    ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
    const fs::path inRoFolder = files / "ro-folder" / "a.ovset";
    WriteBytes(inRoFolder, "keep that");
    ASSERT_EQ(::chmod((files / "ro-folder").c_str(), 0555), 0);
    const fs::path real = files / "real" / "drive.ovset";
    WriteBytes(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const fs::path link = files / "link.ovset";
    fs::create_symlink("real/drive.ovset", link);
    const fs::path pipe = files / "pipe.ovset";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const fs::path image = files / "image.ovset";
    std::string bytes(1200, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    WriteBytes(image, bytes);

    std::string script = "answer file " + image.string() + "\npress 6 11\n";
    for (const fs::path& p : {ro, inRoFolder, link, pipe})
        script += "answer file " + p.string() + "\npress 6 12\n";
    script += "print 6 2\nclose 6\n";
    const RunResult r = RunQuillon(tmp, work, script);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;

    ExpectInOrder(
        r.stdoutLines,
        {"6 2 [0] = Saving parameter file " + pipe.string() + " failed: Not a regular file",
         "6 2 [1] = Saving parameter file " + inRoFolder.string() + " failed: Permission denied",
         "6 2 [2] = Saving parameter file " + ro.string() + " failed: Permission denied"},
        "console");
    EXPECT_EQ(ReadFileText(ro), "keep this");
    EXPECT_EQ(Mode(ro), 0444u);
    EXPECT_EQ(ReadFileText(inRoFolder), "keep that");
    EXPECT_EQ(Names(files / "ro-folder"), std::vector<std::string>{"a.ovset"});
    // Through the link into the file it names; the link stays, the file keeps its mode.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileText(real), bytes);
    EXPECT_EQ(Mode(real), 0640u);
    EXPECT_EQ(Names(files / "real"), std::vector<std::string>{"drive.ovset"});
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(Names(files), (std::vector<std::string>{"image.ovset", "link.ovset", "pipe.ovset",
                                                      "real", "ro-folder", "ro.ovset"}));
    ::chmod((files / "ro-folder").c_str(), 0755);
}

// A named pipe (no writer: an open would wait for ever), a folder and a device are refused with
// the line of a file that cannot be read; the image stays as it was.
TEST(ParameterFileLoad, PipesFoldersAndDevicesAreRefusedAtOnce) {
    TempDir tmp("qd57-params");
    const fs::path work = PrepareWorkDir(tmp);
    const fs::path pipe = tmp / "pipe.ovset";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const fs::path folder = tmp / "folder.ovset";
    fs::create_directories(folder);
    const fs::path saved = tmp / "saved.ovset";

    const RunResult r =
        RunQuillon(tmp, work,
                   "answer file " + pipe.string() + "\npress 6 11\n" + "answer file " +
                       folder.string() + "\npress 6 11\n" + "answer file /dev/zero\npress 6 11\n" +
                       "answer file " + saved.string() + "\npress 6 12\n" + "print 6 2\nclose 6\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    ExpectInOrder(
        r.stdoutLines,
        {"6 2 [0] = Cannot read parameter file /dev/zero: Not a regular file",
         "6 2 [1] = Cannot read parameter file " + folder.string() + ": Is a directory",
         "6 2 [2] = Cannot read parameter file " + pipe.string() + ": Not a regular file"},
        "console");
    EXPECT_EQ(ReadFileText(saved), std::string(1200, '\0')) << "nothing was loaded";
}

// A path one character longer than the buffer would be cut into the name of another file.
TEST(ParameterFileDialog, PathLongerThanTheBufferIsRefused) {
    TempDir tmp("qd57-params");
    const fs::path work = PrepareWorkDir(tmp);
    // Folders that bring "<folder>/drive.ovset" to exactly 259 characters.
    fs::path folder = tmp.path();
    const std::string name = "drive.ovset";
    while (folder.string().size() + 1 + name.size() < 259) {
        const size_t left = 259 - (folder.string().size() + 1 + name.size());
        folder /= std::string(std::min<size_t>(left > 1 ? left - 1 : 1, 100), 'f');
    }
    fs::create_directories(folder);
    const fs::path fits = folder / name;
    ASSERT_EQ(fits.string().size(), 259u) << fits;
    const std::string tooLong = fits.string() + "x";

    const RunResult r = RunQuillon(tmp, work,
                                   "answer file " + tooLong + "\npress 6 12\n" + "answer file " +
                                       tooLong + "\npress 6 11\n" + "answer file " + fits.string() +
                                       "\npress 6 12\n" + "print 6 2\nclose 6\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    const std::string refusal =
        "dialog message \"Path too long\" \"The chosen path has 260 characters; at most 259 can be "
        "used. Choose a file with a shorter path.\"";
    EXPECT_EQ(std::count(r.stdoutLines.begin(), r.stdoutLines.end(), refusal), 2);
    EXPECT_EQ(Names(folder), std::vector<std::string>{name}) << "nothing saved under a cut name";
    EXPECT_EQ(ReadFileText(fits).size(), 1200u);
    EXPECT_EQ(std::count_if(r.stdoutLines.begin(), r.stdoutLines.end(),
                            [](const std::string& l) { return l.rfind("6 2 [", 0) == 0; }),
              0)
        << "nothing reported on the console";
}

// A settings file that is no regular file is reported as one that cannot be read, and is left
// as it is at the close.
TEST(SettingsFileNotRegular, ReportedAsUnreadableAndLeftAlone) {
    for (const char* kind : {"pipe", "folder"}) {
        TempDir tmp("qd57-settings");
        const fs::path work = PrepareWorkDir(tmp);
        const fs::path ini = work / "quillset.ini";
        if (std::string(kind) == "pipe")
            ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0);
        else
            fs::create_directories(ini);
        const std::vector<std::string> before = Names(work);
        const RunResult r = RunQuillon(tmp, work, "commit 5/2/0 5 9600\nmenu 6 8\nclose 6\n");
        ASSERT_EQ(r.exitCode, 0) << kind << ": " << r.stderrText;
        ExpectInOrder(r.stdoutLines, {"dialog message \"Inifile\" \"Error reading Inifile\""},
                      kind);
        EXPECT_TRUE(std::string(kind) == "pipe" ? fs::is_fifo(ini) : fs::is_directory(ini)) << kind;
        EXPECT_EQ(Names(work), before) << kind;
    }
}

}  // namespace
}  // namespace settings_test
