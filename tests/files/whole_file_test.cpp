// The shared whole-file save and read on real files: links, permission bits, write-protected
// files and folders (run unprivileged, so the kernel enforces them), files that are no regular
// files, the longest names, and a disk that fills up (a small tmpfs of a private mount
// namespace); and, on such a tmpfs over the home folder, the drive folders without $HOME.
#include "files/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "files/filelayer.h"
#include "files/paths.h"
#include "folder_files.h"
#include "support/permissions.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qd57::test::TempDir;

// Writes the bytes unchanged, since binary mode means no newline translation. The unnamed stream
// closes at the end of the statement, so a following chmod, save or read sees the whole content.
void Write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

using files_test::Names;
using files_test::Read;

// Uses lstat, so for a symbolic link it reports the link's own bits rather than its target's.
// Every caller here passes a regular file. The 07777 mask drops the file-type bits, so results
// compare directly with octal values such as 0640u.
mode_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Permission tests mean nothing where every check passes.
#define REQUIRE_ENFORCED_PERMISSIONS()             \
    ASSERT_TRUE(qd57::test::PermissionsEnforced()) \
        << "permission tests must run unprivileged (qd57_unprivileged)"

// Covers a save where no file exists yet, a 100000-byte replacement and an empty save. The final
// listing shows that none of the three leaves a temporary name behind.
TEST(ReplaceFile, NewAndExistingFilesNoTemporaryLeft) {
    TempDir dir("qd57-replace");
    const fs::path target = dir / "settings.ini";
    std::string why;
    ASSERT_EQ(qd57::ReplaceFileAtomically(target, "first", &why), 0) << why;
    EXPECT_EQ(Read(target), "first");
    // Setting 0640 between the saves shows that the replacement takes the old file's bits, not a
    // default for new files.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(qd57::ReplaceFileAtomically(target, std::string(100000, 'x'), &why), 0) << why;
    EXPECT_EQ(Read(target), std::string(100000, 'x'));
    EXPECT_EQ(Mode(target), 0640u) << "the permission bits stay";
    // Empty content still replaces the file, leaving a zero-length file rather than a refusal.
    ASSERT_EQ(qd57::ReplaceFileAtomically(target, "", &why), 0) << why;
    EXPECT_EQ(Read(target), "");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"settings.ini"});
}

TEST(ReplaceFile, OddPermissionBitsStay) {
    TempDir dir("qd57-replace");
    // Each mode gets its own file, named from the decimal value of the mode: 0600 gives "m384",
    // 0604 gives "m388". No case sees another's file.
    for (mode_t mode : {0600u, 0604u, 0620u, 0666u, 0700u}) {
        const fs::path target = dir / ("m" + std::to_string(mode));
        Write(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        std::string why;
        ASSERT_EQ(qd57::ReplaceFileAtomically(target, "new", &why), 0) << why;
        EXPECT_EQ(Mode(target), mode);
        EXPECT_EQ(Read(target), "new");
    }
}

// The save is made through a chain of links: "two" points to "one" by absolute path, and "one"
// points to ../real/drive.ovset. Afterwards both links keep their text, the real file holds the
// new bytes with 0604 kept, and neither folder holds a temporary.
TEST(ReplaceFile, SymbolicLinkIsWrittenThroughAndStays) {
    TempDir dir("qd57-replace");
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "links");
    const fs::path file = dir / "real" / "drive.ovset";
    Write(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    // The relative target is resolved from the link's own folder (links/), not the working folder,
    // so it reaches dir/real/drive.ovset.
    fs::create_symlink("../real/drive.ovset", dir / "links" / "one");  // relative
    fs::create_symlink(dir / "links" / "one", dir / "links" / "two");  // a link to a link

    std::string why;
    ASSERT_EQ(qd57::ReplaceFileAtomically(dir / "links" / "two", "new", &why), 0) << why;
    EXPECT_TRUE(fs::is_symlink(dir / "links" / "one"));
    EXPECT_TRUE(fs::is_symlink(dir / "links" / "two"));
    EXPECT_EQ(fs::read_symlink(dir / "links" / "one"), "../real/drive.ovset");
    EXPECT_EQ(Read(file), "new");
    EXPECT_EQ(Mode(file), 0604u);
    EXPECT_EQ(Names(dir / "real"), std::set<std::string>{"drive.ovset"});
    EXPECT_EQ(Names(dir / "links"), (std::set<std::string>{"one", "two"}));

    // A link to a file not there yet makes that file.
    fs::create_symlink("../real/fresh.ovset", dir / "links" / "dangling");
    // A link whose target does not exist yet: the save creates that target and leaves the link a
    // link.
    ASSERT_EQ(qd57::ReplaceFileAtomically(dir / "links" / "dangling", "made", &why), 0) << why;
    EXPECT_TRUE(fs::is_symlink(dir / "links" / "dangling"));
    EXPECT_EQ(Read(dir / "real" / "fresh.ovset"), "made");

    // A loop of links is an error, not a hang.
    fs::create_symlink("b", dir / "links" / "a");
    fs::create_symlink("a", dir / "links" / "b");
    // a and b point at each other; the save returns -1 with the system text for too many link
    // levels instead of looping.
    EXPECT_EQ(qd57::ReplaceFileAtomically(dir / "links" / "a", "x", &why), -1);
    EXPECT_EQ(why, "Too many levels of symbolic links");
}

TEST(ReplaceFile, WriteProtectedFileIsRefusedBeforeAnythingIsWritten) {
    // Needs enforced permissions: a process that passes every check could write a 0444 file.
    REQUIRE_ENFORCED_PERMISSIONS();
    TempDir dir("qd57-replace");
    const fs::path target = dir / "quillset.ini";
    Write(target, "keep me");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    fs::create_symlink("quillset.ini", dir / "link");
    // Both the file and a link to it are refused. For the link this shows that the bits of the
    // file it reaches decide.
    for (const fs::path& p : {target, dir / "link"}) {
        std::string why;
        EXPECT_EQ(qd57::ReplaceFileAtomically(p, "new", &why), -1) << p;
        EXPECT_EQ(why, "Permission denied");
        // The companion-name form is refused as well; only its result is checked, not its text.
        EXPECT_EQ(qd57::ReplaceFileAtomically(p, "new", &why, "companion.tmp"), -1) << p;
    }
    EXPECT_EQ(Read(target), "keep me");
    EXPECT_EQ(Mode(target), 0444u);
    // The unchanged content, bits and listing show that the refusal comes before any temporary is
    // created.
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"quillset.ini", "link"}));
}

TEST(ReplaceFile, WriteProtectedFolderLeavesFileAndNoTemporary) {
    REQUIRE_ENFORCED_PERMISSIONS();
    TempDir dir("qd57-replace");
    fs::create_directories(dir / "ro");
    const fs::path target = dir / "ro" / "drive.ovset";
    Write(target, "keep me");
    // A 0555 folder allows no new entry, so neither replacing an existing file nor creating a new
    // one can work.
    ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
    std::string why;
    EXPECT_EQ(qd57::ReplaceFileAtomically(target, "new", &why), -1);
    EXPECT_EQ(why, "Permission denied");
    EXPECT_EQ(qd57::ReplaceFileAtomically(dir / "ro" / "new.ovset", "new", &why), -1);
    EXPECT_EQ(Read(target), "keep me");
    // Only the original name is listed, so neither refused save left a partial temporary behind.
    EXPECT_EQ(Names(dir / "ro"), std::set<std::string>{"drive.ovset"});
    ::chmod((dir / "ro").c_str(), 0755);
}

// A folder, a FIFO and a link to that FIFO are each refused with their own text. The link is
// judged by what it points at, so it gets the pipe's text. Afterwards all three still exist
// unchanged.
TEST(ReplaceFile, TargetsThatAreNoRegularFilesAreRefused) {
    TempDir dir("qd57-replace");
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    fs::create_symlink("pipe", dir / "to-pipe");
    struct Case {
        const char* name;
        const char* why;
    };
    for (const Case& c : {Case{"folder", "Is a directory"}, Case{"pipe", "Not a regular file"},
                          Case{"to-pipe", "Not a regular file"}}) {
        std::string why;
        EXPECT_EQ(qd57::ReplaceFileAtomically(dir / c.name, "x", &why), -1) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_TRUE(fs::is_symlink(dir / "to-pipe"));
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"folder", "pipe", "to-pipe"}));
}

// With the ".new.tmp" suffix seen in the killed-saves test, a 255-byte name would need 263 bytes,
// more than the 255-byte name limit of common Linux filesystems. Each save must still succeed and
// leave only the target's name.
TEST(ReplaceFile, LongestNameStillGetsATemporaryFile) {
    TempDir dir("qd57-replace");
    for (std::size_t length : {240u, 250u, 255u}) {
        const std::string name(length, 'n');
        std::string why;
        ASSERT_EQ(qd57::ReplaceFileAtomically(dir / name, "one", &why), 0) << length << ": " << why;
        ASSERT_EQ(qd57::ReplaceFileAtomically(dir / name, "two", &why), 0) << length << ": " << why;
        EXPECT_EQ(Read(dir / name), "two");
        EXPECT_EQ(Names(dir.path()), std::set<std::string>{name});
        // Each long name is removed before the next length, so every listing check sees exactly
        // one name.
        fs::remove(dir / name);
    }
}

// The companion is a fixed temporary name given by the caller. A stale 600-byte file under that
// name is overwritten, not reused with leftover bytes, and the name is gone after the save.
TEST(ReplaceFile, CompanionNameStaleOneReplacedLinkedOneNotFollowed) {
    TempDir dir("qd57-replace");
    const fs::path target = dir / "OrvaneLoader.properties";
    Write(target, "old\n");
    Write(dir / "OrvaneLoadertmp.properties", std::string(600, 'x'));
    std::string why;
    ASSERT_EQ(qd57::ReplaceFileAtomically(target, "new\n", &why, "OrvaneLoadertmp.properties"), 0)
        << why;
    EXPECT_EQ(Read(target), "new\n");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"OrvaneLoader.properties"});

    // A companion name that is a link to another file: that file is not touched.
    Write(dir / "victim", "victim");
    // The companion name is now a link to "victim". The save succeeds, victim keeps its bytes, and
    // the link itself disappears from the listing.
    fs::create_symlink("victim", dir / "OrvaneLoadertmp.properties");
    ASSERT_EQ(qd57::ReplaceFileAtomically(target, "newer\n", &why, "OrvaneLoadertmp.properties"), 0)
        << why;
    EXPECT_EQ(Read(target), "newer\n");
    EXPECT_EQ(Read(dir / "victim"), "victim");
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"OrvaneLoader.properties", "victim"}));

    // A folder where the companion would go: the save fails, the file stays.
    fs::create_directories(dir / "OrvaneLoadertmp.properties");
    EXPECT_EQ(qd57::ReplaceFileAtomically(target, "lost\n", &why, "OrvaneLoadertmp.properties"),
              -1);
    EXPECT_EQ(Read(target), "newer\n");
}

// Runs `body` in a child process with a tmpfs of `bytes` mounted on `mountPoint` in a mount
// namespace of its own (a user namespace too when not root). The child's exit code: 0 when
// `body` returned true; 77 when no namespace could be made here.
int WithSmallDisk(const fs::path& mountPoint, std::size_t bytes, bool (*body)(const fs::path&)) {
    // Forking keeps the namespaces and mounts in the child, so the test process's view of the
    // filesystem never changes.
    pid_t pid = ::fork();
    if (pid == 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (uid != 0) {
            // Without root, a new user namespace gives the rights needed to create a mount
            // namespace and mount a tmpfs. Both are made in one call.
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
            // Writes the whole text to a proc file in one call; a short write counts as failure.
            auto put = [](const char* file, const std::string& text) {
                int fd = ::open(file, O_WRONLY);
                bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) ==
                                         static_cast<ssize_t>(text.size());
                if (fd >= 0) ::close(fd);
                return ok;
            };
            // setgroups must be denied before an unprivileged process may write gid_map. Each map
            // sends only id 0 inside to the caller's id outside: uid 1000 gives "0 1000 1". The
            // child then runs as root of the namespace, and its files belong to the outside user.
            if (!put("/proc/self/setgroups", "deny") ||
                !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                ::_exit(77);
        } else if (::unshare(CLONE_NEWNS) != 0) {
            ::_exit(77);
        }
        // Making every mount private, recursively, keeps the tmpfs mounted next from spreading
        // back to the parent's namespace through shared mounts.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        const std::string options = "size=" + std::to_string(bytes);
        // The size option caps the tmpfs at the given bytes, for example 65536 in the full-disk
        // test. The mount hides what was at mountPoint, but only inside the child.
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) ::_exit(77);
        ::_exit(body(mountPoint) ? 0 : 1);
    }
    int status = 0;
    // A failed fork or wait gives -1, which is neither 0 nor 77, so the calling test fails.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    // A child killed by a signal is reported as 128 plus the signal number: SIGSEGV (11) gives
    // 139. This can never be 0 or 77.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Fills the disk but for a few bytes, then saves more than is left.
bool FullDiskSave(const fs::path& disk) {
    // Both files are made before filling, so the failing saves have old content that must survive.
    Write(disk / "OrvaneLoader.properties", "hexFileName=C:\\\ndefaultPorts=01\n");
    Write(disk / "drive.ovset", std::string(1200, 'o'));
    {
        // The loop stops at the first failed block write. Ending the scope closes the stream
        // before any save begins.
        std::ofstream fill(disk / "fill", std::ios::binary);
        const std::string block(4096, 'f');
        while (fill.write(block.data(), block.size())) {
        }
    }
    std::string why;
    const std::string big(64 * 1024, 'n');
    bool ok = true;
    // Logs each failed condition with the latest reason but keeps going, so one run reports every
    // failure; ok ends false if any failed.
    auto check = [&](bool condition, const char* what) {
        if (!condition) std::fprintf(stderr, "full disk: %s (why: %s)\n", what, why.c_str());
        ok = ok && condition;
    };
    // 64 KiB cannot fit in what is left, so the save must fail with the system's no-space text.
    check(qd57::ReplaceFileAtomically(disk / "drive.ovset", big, &why) == -1, "save refused");
    check(why == "No space left on device", "no space");
    check(qd57::ReplaceFileAtomically(disk / "OrvaneLoader.properties", big, &why,
                                      "OrvaneLoadertmp.properties") == -1,
          "companion save refused");
    check(Read(disk / "drive.ovset") == std::string(1200, 'o'), "old file kept");
    check(Read(disk / "OrvaneLoader.properties") == "hexFileName=C:\\\ndefaultPorts=01\n",
          "old properties kept");
    // The listing shows that both failed saves, including the companion form, removed their
    // partial temporaries.
    check(Names(disk) == std::set<std::string>{"OrvaneLoader.properties", "drive.ovset", "fill"},
          "no temporary file left");
    return ok;
}

// Root's home (the user the mount namespace runs as) from the user database, as a program
// without $HOME finds it.
std::string RootHome() {
    // Inside the user namespace the process is uid 0, so root's entry names its home. A missing
    // entry or folder gives "", and the test stops at the ASSERT_FALSE.
    const passwd* pw = ::getpwuid(0);
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

bool DriveFoldersWithoutHome(const fs::path& home) {
    // With all three variables cleared, the mapping can only fall back to the user database.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "QD57_DRIVE_D"}) ::unsetenv(name);
    const std::string mapped = qd57::MapWindowsPath("D:\\OrvaneLoader.properties");
    const fs::path folder = home / ".local" / "share" / "qd57" / "drive-d";
    bool ok = mapped == (folder / "OrvaneLoader.properties").string();
    if (!ok) std::fprintf(stderr, "without HOME: mapped to %s\n", mapped.c_str());
    // lstat makes sure qd57 and drive-d are real folders, not links, with mode exactly 0700 and
    // owned by the effective user.
    for (const fs::path& p : {folder.parent_path(), folder}) {
        struct stat st {};
        const bool mine = ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                          (st.st_mode & 07777) == 0700 && st.st_uid == ::geteuid();
        if (!mine) std::fprintf(stderr, "without HOME: %s not a folder of mode 0700\n", p.c_str());
        ok = ok && mine;
    }
    // A save through the mapped path must also succeed, showing that the new folders are usable.
    return ok && qd57::ReplaceFileAtomically(mapped, "x", nullptr) == 0;
}

// Without $HOME the drive folders lie in the home folder the user database names, never in a
// folder that another user could have made first.
TEST(DriveFolders, WithoutHomeTheUserDatabaseNamesTheHomeFolder) {
    const std::string home = RootHome();
    ASSERT_FALSE(home.empty());
    // The tmpfs over root's home starts empty, so any folder found there was made by the mapping
    // itself, and it vanishes when the child exits.
    const int code = WithSmallDisk(home, 1024 * 1024, DriveFoldersWithoutHome);
    // 77 means no namespace could be made; that is a skip, not a failure.
    if (code == 77) GTEST_SKIP() << "no mount namespace can be made here to hold a tmpfs";
    EXPECT_EQ(code, 0);
}

TEST(ReplaceFile, FullDiskLeavesTheOldFileAndNoTemporary) {
    TempDir dir("qd57-replace");
    fs::create_directories(dir / "disk");
    const int code = WithSmallDisk(dir / "disk", 64 * 1024, FullDiskSave);
    if (code == 77) GTEST_SKIP() << "no mount namespace can be made here to hold a small tmpfs";
    EXPECT_EQ(code, 0);
}

TEST(ReadRegularFile, ReadsUpToTheLimitAndReportsSharing) {
    TempDir dir("qd57-read");
    const fs::path file = dir / "key";
    Write(file, "0123456789");
    std::string out, why;
    qd57::FileSharing sharing;
    // A limit of 4 returns the first 4 bytes; npos means no limit.
    ASSERT_EQ(qd57::ReadRegularFile(file, 4, &out, &why, &sharing), 0) << why;
    EXPECT_EQ(out, "0123");
    ASSERT_EQ(qd57::ReadRegularFile(file, std::string::npos, &out, &why), 0) << why;
    EXPECT_EQ(out, "0123456789");

    struct Case {
        mode_t mode;
        bool read, write;
    };
    // othersMayRead is set by a group or others read bit (0640 and 0604 both give true);
    // othersMayWrite likewise by a write bit (0620, 0602). 0600 gives neither.
    for (const Case& c :
         {Case{0600, false, false}, Case{0640, true, false}, Case{0604, true, false},
          Case{0620, false, true}, Case{0602, false, true}, Case{0666, true, true}}) {
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        ASSERT_EQ(qd57::ReadRegularFile(file, 100, &out, &why, &sharing), 0) << why;
        EXPECT_EQ(sharing.othersMayRead, c.read) << std::oct << c.mode;
        EXPECT_EQ(sharing.othersMayWrite, c.write) << std::oct << c.mode;
    }
}

TEST(ReadRegularFile, FoldersPipesAndDevicesAreRefusedAtOnce) {
    TempDir dir("qd57-read");
    // Opening a FIFO that has no writer for reading would block, so the refusal must come before
    // any such open. /dev/zero is a character device with no end.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);  // no writer: an open would wait
    struct Case {
        fs::path path;
        const char* why;
    };
    for (const Case& c :
         {Case{dir.path(), "Is a directory"}, Case{dir / "pipe", "Not a regular file"},
          Case{"/dev/zero", "Not a regular file"},
          Case{dir / "missing", "No such file or directory"}}) {
        std::string out = "stale", why;
        EXPECT_EQ(qd57::ReadRegularFile(c.path, 100, &out, &why), -1) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
        // out is cleared on every failure, even when it held "stale" before.
        EXPECT_EQ(out, "") << c.path;
    }
}

TEST(FileLayerOpen, OnlyRegularFilesOpen) {
    TempDir dir("qd57-open");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    for (int mode : {VAL_READ_ONLY, VAL_READ_WRITE}) {
        // A FIFO and /dev/zero give FMTIO_NOT_REGULAR_FILE. A folder gives FMTIO_ACCESS_DENIED in
        // both modes.
        EXPECT_EQ(CVI_OpenFile((dir / "pipe").c_str(), mode, VAL_OPEN_AS_IS, VAL_ASCII),
                  FMTIO_NOT_REGULAR_FILE);
        EXPECT_EQ(CVI_OpenFile(dir.path().c_str(), mode, VAL_OPEN_AS_IS, VAL_ASCII),
                  FMTIO_ACCESS_DENIED);
    }
    EXPECT_EQ(CVI_OpenFile("/dev/zero", VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_BINARY),
              FMTIO_NOT_REGULAR_FILE);
    EXPECT_STREQ(GetFmtIOErrorString(FMTIO_NOT_REGULAR_FILE), "Not a regular file.");
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
}

TEST(FileLayerOpen, WriteProtectedFileOpensForReadingOnly) {
    REQUIRE_ENFORCED_PERMISSIONS();
    TempDir dir("qd57-open");
    const fs::path file = dir / "ro.properties";
    Write(file, "line\n");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // A 0444 file is refused for read-write with or without truncation, so its content stays.
    // Reading alone still opens it.
    EXPECT_EQ(CVI_OpenFile(file.c_str(), VAL_READ_WRITE, VAL_OPEN_AS_IS, VAL_BINARY),
              FMTIO_ACCESS_DENIED);
    EXPECT_EQ(CVI_OpenFile(file.c_str(), VAL_READ_WRITE, VAL_TRUNCATE, VAL_BINARY),
              FMTIO_ACCESS_DENIED);
    int h = CVI_OpenFile(file.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_BINARY);
    ASSERT_GT(h, 0);
    char line[300];
    // For "line\n" ReadLine returns 4: the count leaves out the newline.
    EXPECT_EQ(ReadLine(h, line, 256), 4);
    CVI_CloseFile(h);
    EXPECT_EQ(Read(file), "line\n");
}

}  // namespace
