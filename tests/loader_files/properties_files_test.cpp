// The loader's properties file where it may not or should not be replaced, and paths that the
// file or the path buffer cannot hold, through the real loader; run unprivileged so that
// write-protected files and folders are enforced under root too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "loader_fixture.h"
#include "support/permissions.h"

namespace loader_e2e {
namespace {

using Lines = std::vector<std::string>;

#define REQUIRE_ENFORCED_PERMISSIONS()             \
    ASSERT_TRUE(qd57::test::PermissionsEnforced()) \
        << "permission tests must run unprivileged (qd57_unprivileged)"

const std::string kProps = "hexFileName=C:\\fw\\app.hex\ndefaultPorts=05\n";

mode_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

Lines Names(const fs::path& dir) {
    Lines names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Read at start, shown, and left as it was at exit, whichever way the window ends.
TEST(ReadOnlyProperties, ReadAtStartAndKeptAtExit) {
    REQUIRE_ENFORCED_PERMISSIONS();
    for (const char* end : {"close 1\n", "press 1 27\n"}) {
        LoaderHome home;
        home.writeDriveFile("OrvaneLoader.properties", kProps);
        const fs::path props = home.drive() / "OrvaneLoader.properties";
        ASSERT_EQ(::chmod(props.c_str(), 0444), 0);
        const RunResult r = home.run("print 1 3\nprint 1 7\ncommit 1 7 9\n" + std::string(end));
        ASSERT_EQ(r.exitCode, 0) << r.stderrText;
        EXPECT_EQ(Printed(r, "1 3"), Lines{"C:\\fw\\app.hex"}) << end;
        EXPECT_EQ(Printed(r, "1 7"), Lines{"5"}) << end;
        EXPECT_EQ(home.readDriveFile("OrvaneLoader.properties"), kProps) << end;
        EXPECT_EQ(Mode(props), 0444u) << end;
        EXPECT_EQ(Names(home.drive()), Lines{"OrvaneLoader.properties"}) << end;
    }
}

// A file that cannot be read gives the defaults for this run, but they do not take its place.
TEST(UnreadableProperties, DefaultsShownFileKept) {
    REQUIRE_ENFORCED_PERMISSIONS();
    LoaderHome home;
    home.writeDriveFile("OrvaneLoader.properties", kProps);
    const fs::path props = home.drive() / "OrvaneLoader.properties";
    ASSERT_EQ(::chmod(props.c_str(), 0200), 0);
    const RunResult r = home.run("print 1 3\ncommit 1 7 9\nclose 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Printed(r, "1 3"), Lines{"C:\\"});
    ASSERT_EQ(::chmod(props.c_str(), 0600), 0);
    EXPECT_EQ(home.readDriveFile("OrvaneLoader.properties"), kProps);
    EXPECT_EQ(Names(home.drive()), Lines{"OrvaneLoader.properties"});
}

TEST(ReadOnlyProperties, FolderWithoutWriteAccess) {
    REQUIRE_ENFORCED_PERMISSIONS();
    LoaderHome home;
    home.writeDriveFile("OrvaneLoader.properties", kProps);
    ASSERT_EQ(::chmod(home.drive().c_str(), 0555), 0);
    const RunResult r = home.run("print 1 3\nprint 1 7\ncommit 1 7 9\nclose 1\n");
    ::chmod(home.drive().c_str(), 0755);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Printed(r, "1 3"), Lines{"C:\\fw\\app.hex"});
    EXPECT_EQ(Printed(r, "1 7"), Lines{"5"});
    EXPECT_EQ(home.readDriveFile("OrvaneLoader.properties"), kProps);
    EXPECT_EQ(Names(home.drive()), Lines{"OrvaneLoader.properties"});
}

// A properties file that is a link is written through; the link stays, and so do the file's
// permission bits.
TEST(LinkedProperties, WrittenThroughTheLink) {
    LoaderHome home;
    const fs::path elsewhere = home.root() / "profile";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "loader.properties", std::ios::binary) << kProps;
    ASSERT_EQ(::chmod((elsewhere / "loader.properties").c_str(), 0600), 0);
    fs::create_symlink(elsewhere / "loader.properties", home.drive() / "OrvaneLoader.properties");
    const RunResult r = home.run("print 1 3\ncommit 1 7 9\nclose 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Printed(r, "1 3"), Lines{"C:\\fw\\app.hex"});
    EXPECT_TRUE(fs::is_symlink(home.drive() / "OrvaneLoader.properties"));
    EXPECT_EQ(ReadFileText(elsewhere / "loader.properties"),
              "hexFileName=C:\\fw\\app.hex\ndefaultPorts=09\n");
    EXPECT_EQ(Mode(elsewhere / "loader.properties"), 0600u);
    EXPECT_EQ(Names(home.drive()), Lines{"OrvaneLoader.properties"});
    EXPECT_EQ(Names(elsewhere), Lines{"loader.properties"});
}

// The longest path a line gives back whole is 244 characters ("hexFileName=" and the path in
// the 256 characters read back); a longer one is stored as "C:\" rather than read back as
// another file's name.
struct PathCase {
    std::size_t length;
    bool stored;
};
const PathCase kPathCases[] = {{200, true},  {243, true},  {244, true},  {245, false},
                               {246, false}, {247, false}, {248, false}, {259, false}};

TEST(StoredFirmwarePath, OnlyPathsThatReadBackWhole) {
    for (const PathCase& c : kPathCases) {
        LoaderHome home;
        home.writeProperties("C:\\a.hex", 2);
        const std::string path = "C:\\" + std::string(c.length - 7, 'p') + ".hex";
        ASSERT_EQ(path.size(), c.length);
        const RunResult first = home.run("answer file " + path + "\npress 1 23\nclose 1\n");
        ASSERT_EQ(first.exitCode, 0) << first.stderrText;
        const std::string expected = c.stored ? path : "C:\\";
        EXPECT_EQ(home.readDriveFile("OrvaneLoader.properties"),
                  "hexFileName=" + expected + "\ndefaultPorts=02\n")
            << c.length;
        const RunResult second = home.run("print 1 3\nclose 1\n");
        ASSERT_EQ(second.exitCode, 0) << second.stderrText;
        EXPECT_EQ(Printed(second, "1 3"), Lines{expected}) << c.length;
    }
}

// A chosen path longer than the 260-byte path buffer is refused, not cut into the name of
// another file: the path shown and stored stays the one from before.
TEST(FirmwareDialog, PathLongerThanTheBufferIsRefused) {
    LoaderHome home;
    home.writeProperties("C:\\a.hex", 2);
    const std::string tooLong = "D:\\" + std::string(253, 'f') + ".hex";
    ASSERT_EQ(tooLong.size(), 260u);
    const RunResult r = home.run("answer file " + tooLong + "\npress 1 23\nprint 1 3\nclose 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(
        Dialogs(r),
        (Lines{
            R"(dialog file "Select firmware" "*.hex" "C:\a.hex")",
            R"(dialog message "Path too long" "The chosen path has 260 characters; at most 259 can be used. Choose a file with a shorter path.")"}));
    EXPECT_EQ(Printed(r, "1 3"), Lines{"C:\\a.hex"});
    EXPECT_EQ(home.readDriveFile("OrvaneLoader.properties"),
              "hexFileName=C:\\a.hex\ndefaultPorts=02\n");
}

// A firmware "file" that is a named pipe, a folder or a device is refused before a run as a
// missing file is; the pipe, with no writer, must not hold the loader.
TEST(FirmwareFile, NoRegularFileIsRefusedBeforeARun) {
    LoaderHome home;
    ASSERT_EQ(::mkfifo((home.drive() / "pipe.hex").c_str(), 0644), 0);
    fs::create_directories(home.drive() / "folder.hex");
    std::string script;
    for (const char* path : {"D:\\pipe.hex", "D:\\folder.hex", "/dev/zero"})
        script += std::string("answer file ") + path + "\npress 1 23\npress 1 24\n";
    // The counter's clear reaches the main panel only while no progress pop-up holds the input.
    const RunResult r = home.run(script + "press 1 25\nprint 1 11\nclose 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText.find("script blocked"), std::string::npos) << r.stderrText;
    EXPECT_EQ(MessageDialogs(r),
              Lines(3, R"(dialog message "程序文件未发现！" "请选择程序文件！")"));
    EXPECT_EQ(Printed(r, "1 11"), Lines{"0"});
    EXPECT_TRUE(fs::is_fifo(home.drive() / "pipe.hex"));
}

// A full disk: the save at exit fails, the old file stays and no companion is left (before, an
// empty companion was). The loader runs in a mount namespace of its own with a small tmpfs as
// drive D: (a user namespace too when not root); a script around it fills the disk first and
// lists what is left afterwards.
TEST(FullDisk, SaveLeavesTheOldFileAndNoCompanion) {
    LoaderHome home;
    const fs::path wrapper = home.root() / "on-full-disk.sh";
    std::ofstream(wrapper) << R"sh(#!/bin/sh
if [ "$(id -u)" -eq 0 ]; then ns=-m; else ns=-rm; fi
unshare $ns true 2>/dev/null || { echo "no-namespace"; exit 0; }
exec unshare $ns --propagation private sh -c '
  mount -t tmpfs -o size=64k tmpfs "$QD57_DRIVE_D" || { echo "no-namespace"; exit 0; }
  printf "%s\n%s\n" "hexFileName=C:\\fw\\app.hex" "defaultPorts=05" > "$QD57_DRIVE_D/OrvaneLoader.properties"
  cat /dev/zero > "$QD57_DRIVE_D/fill" 2>/dev/null
  "$LOADER_PROGRAM"; code=$?
  for f in "$QD57_DRIVE_D"/*; do echo "left: ${f##*/}"; done
  sed "s/^/props: /" "$QD57_DRIVE_D/OrvaneLoader.properties"
  exit $code'
)sh";
    fs::permissions(wrapper, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                 fs::perms::group_exec | fs::perms::others_exec);
    const RunResult r =
        RunProgram(wrapper, home.root(), "print 1 3\ncommit 1 7 9\nclose 1\n",
                   {{"QD57_DRIVE_D", home.drive().string()},
                    {"QD57_DRIVE_C", (home.root() / "C").string()},
                    {"LOADER_PROGRAM", (DistDir() / "DSP" / "Orvane Loader").string()}},
                   90s);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    if (std::find(r.stdoutLines.begin(), r.stdoutLines.end(), "no-namespace") !=
        r.stdoutLines.end())
        GTEST_SKIP() << "no mount namespace can be made here to hold a small tmpfs";
    EXPECT_EQ(Printed(r, "1 3"), Lines{"C:\\fw\\app.hex"});
    Lines left, props;
    for (const std::string& l : r.stdoutLines) {
        if (l.rfind("left: ", 0) == 0) left.push_back(l.substr(6));
        if (l.rfind("props: ", 0) == 0) props.push_back(l.substr(7));
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Lines{"OrvaneLoader.properties", "fill"}));
    EXPECT_EQ(props, (Lines{"hexFileName=C:\\fw\\app.hex", "defaultPorts=05"}));
}

}  // namespace
}  // namespace loader_e2e
