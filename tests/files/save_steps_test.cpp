// The whole-file save as the system sees it, run with the test's own privileges (root in CI):
// the order of its steps (under strace), saves killed at random moments, a file whose bits
// let no one write it, and the folders that stand for the drive letters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "files/paths.h"
#include "files/whole_file.h"
#include "folder_files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qd57::test::TempDir;

using files_test::Names;
using files_test::Read;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The index of the first line at or after `from` that matches `re` (its groups in *m), or -1.
int Find(const std::vector<std::string>& lines, int from, const std::string& re,
         std::smatch* m = nullptr) {
    std::smatch local;
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
        if (std::regex_search(lines[i], m ? *m : local, std::regex(re))) return i;
    return -1;
}

// The system calls of one save of `text` over `target`, as strace writes them.
std::vector<std::string> TraceSave(const fs::path& target, const std::string& text,
                                   const TempDir& dir) {
    const fs::path log = dir / "strace.log";
    const std::string cmd = "strace -f -qq -o " + log.string() +
                            " -e trace=openat,open,write,fsync,fdatasync,linkat,rename,renameat,"
                            "renameat2,close " +
                            SAVE_ONCE + std::string(" ") + target.string() + " " + text;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << Read(log);
    return Lines(Read(log));
}

// The new content is written and flushed before it takes the file's name, and the folder is
// flushed after that, so that a power cut leaves the old file or the whole new one.
void ExpectWriteFlushNameFlushFolder(const std::vector<std::string>& calls, const fs::path& folder,
                                     const std::string& text, bool replaced) {
    std::smatch m;
    const int write = Find(calls, 0, "write\\((\\d+), \"" + text + "\"", &m);
    ASSERT_GE(write, 0) << testing::PrintToString(calls);
    const std::string fd = m[1];
    const int flush = Find(calls, write, "fsync\\(" + fd + "\\) += 0");
    EXPECT_GT(flush, write) << "the new content is not flushed\n" << testing::PrintToString(calls);
    const int named = Find(calls, write, replaced ? "rename" : "linkat\\(");
    EXPECT_GT(named, flush) << "named before it is flushed\n" << testing::PrintToString(calls);
    const int open = Find(
        calls, named,
        "open(at)?\\(.*\"" + folder.string() + "\", O_RDONLY[^)]*O_DIRECTORY.*\\) = (\\d+)", &m);
    ASSERT_GT(open, named) << testing::PrintToString(calls);
    const std::string dirFd = m[2];
    EXPECT_GT(Find(calls, open, "fsync\\(" + dirFd + "\\) += 0"), open)
        << "the folder is not flushed after the new name\n"
        << testing::PrintToString(calls);
}

TEST(SaveSteps, ContentFlushedBeforeItsNameAndTheFolderAfter) {
    if (std::system("strace -qq -o /dev/null true") != 0) GTEST_SKIP() << "strace cannot run here";
    TempDir dir("qd57-steps");
    const fs::path target = dir / "drive.ovset";
    ExpectWriteFlushNameFlushFolder(TraceSave(target, "first", dir), dir.path(), "first", false);
    ExpectWriteFlushNameFlushFolder(TraceSave(target, "second", dir), dir.path(), "second", true);
    EXPECT_EQ(Read(target), "second");
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"drive.ovset", "strace.log"}));
}

// A process saving over and over, killed at a random moment each time: the file holds the old
// or the new content whole, and no file of a save is left in the folder but the one name that
// the new content goes by between its link and the rename (which the next save takes away).
TEST(SaveSteps, KilledSavesLeaveNoFileBehind) {
    TempDir dir("qd57-killed");
    const fs::path target = dir / "drive.ovset";
    const std::string old(1200, 'o');
    const std::string next(256 * 1024, 'n');  // long enough to be caught while written
    std::ofstream(target, std::ios::binary) << old;
    std::mt19937 gen(std::random_device{}());
    std::uniform_int_distribution<int> waitUs(0, 4000);
    for (int round = 0; round < 40; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            (void)!::write(ready[1], "r", 1);
            for (int i = 0;; ++i) qd57::ReplaceFileAtomically(target, i % 2 ? next : old, nullptr);
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);  // the child saves from now on
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(waitUs(gen)));  // the moment of the kill, at random
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const auto names = Names(dir.path());
        ASSERT_TRUE(names == std::set<std::string>{"drive.ovset"} ||
                    names == (std::set<std::string>{"drive.ovset", "drive.ovset.new.tmp"}))
            << "round " << round << ": " << testing::PrintToString(names);
        const std::string now = Read(target);
        ASSERT_TRUE(now == old || now == next) << "round " << round << ": " << now.size();
    }
    ASSERT_EQ(qd57::ReplaceFileAtomically(target, "last", nullptr), 0);
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"drive.ovset"});
    EXPECT_EQ(Read(target), "last");
}

// Root passes every permission check; a file whose bits let no one write it stays as it is all
// the same (and, as for anyone, one the owner may write is saved with its bits kept).
TEST(SaveSteps, FileNoOneMayWriteIsRefusedEvenForAPrivilegedProcess) {
    TempDir dir("qd57-ro");
    const fs::path ro = dir / "OrvaneLoader.properties";
    const fs::path rw = dir / "drive.ovset";
    std::ofstream(ro) << "old";
    std::ofstream(rw) << "old";
    fs::permissions(ro, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(rw, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::string why;
    EXPECT_EQ(qd57::ReplaceFileAtomically(ro, "new", &why), -1);
    EXPECT_EQ(why, "Permission denied");
    EXPECT_EQ(qd57::ReplaceFileAtomically(ro, "new", &why, "OrvaneLoadertmp.properties"), -1);
    EXPECT_EQ(Read(ro), "old");
    EXPECT_EQ(fs::status(ro).permissions(), fs::perms(0444));
    ASSERT_EQ(qd57::ReplaceFileAtomically(rw, "new", &why), 0) << why;
    EXPECT_EQ(Read(rw), "new");
    EXPECT_EQ(fs::status(rw).permissions(), fs::perms(0640));
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"OrvaneLoader.properties", "drive.ovset"}));
}

// The environment of one test, set for it and put back after.
class DriveFolders : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "QD57_DRIVE_D"}) {
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "QD57_DRIVE_D"}) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }

    std::vector<std::pair<std::string, std::string>> saved_;
    TempDir dir_{"qd57-drive"};
};

mode_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST_F(DriveFolders, HomeFolderHoldsThemMadeForTheUserAlone) {
    ::setenv("HOME", dir_.path().c_str(), 1);
    const fs::path share = dir_ / ".local" / "share";
    EXPECT_EQ(qd57::MapWindowsPath("D:\\OrvaneLoader.properties"),
              (share / "qd57" / "drive-d" / "OrvaneLoader.properties").string());
    EXPECT_EQ(qd57::MapWindowsPath("c:\\"), (share / "qd57" / "drive-c").string() + "/");
    for (const fs::path& p : {dir_ / ".local", share, share / "qd57", share / "qd57" / "drive-d"})
        EXPECT_EQ(Mode(p), 0700u) << p;
    // the variable still wins
    ::setenv("QD57_DRIVE_D", (dir_ / "d").c_str(), 1);
    EXPECT_EQ(qd57::MapWindowsPath("D:\\x"), (dir_ / "d" / "x").string());
}

// Folders planted by another user (here: links to folders that belong to another one) are not
// used; the mapped path then leads nowhere, so nothing is read or written through them.
TEST_F(DriveFolders, FolderOfAnotherUserIsRefused) {
    const fs::path others = dir_ / "others";
    fs::create_directories(others);
    if (::geteuid() == 0) ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    const std::string foreign = ::geteuid() == 0 ? others.string() : "/";
    ::setenv("XDG_DATA_HOME", (dir_ / "share").c_str(), 1);
    fs::create_directories(dir_ / "share" / "qd57");
    fs::create_directory_symlink(foreign, dir_ / "share" / "qd57" / "drive-d");
    const std::string mapped = qd57::MapWindowsPath("D:\\OrvaneLoader.properties");
    EXPECT_EQ(mapped.rfind((dir_ / "share").string(), 0), std::string::npos) << mapped;
    EXPECT_FALSE(qd57::ReplaceFileAtomically(mapped, "x", nullptr) == 0) << mapped;
    EXPECT_TRUE(fs::is_empty(others));

    fs::remove(dir_ / "share" / "qd57" / "drive-d");
    fs::remove(dir_ / "share" / "qd57");
    fs::create_directory_symlink(foreign, dir_ / "share" / "qd57");
    EXPECT_EQ(qd57::MapWindowsPath("D:\\x").rfind((dir_ / "share").string(), 0), std::string::npos);
    EXPECT_TRUE(fs::is_empty(others));
}

}  // namespace
