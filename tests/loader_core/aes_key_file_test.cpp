// The AES key file's permission bits: a file that others may change is refused with a clear log
// line of the check pass, one that others may read is used with a warning on standard error;
// the key itself appears in neither. A key "file" that is a named pipe is refused at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "aes_key.h"
#include "files/filelayer.h"
#include "firmware.h"
#include "test_support.h"

using namespace orvane;

namespace {

// The key text written into key files. Tests search every output for its first four characters to
// show that the key is never echoed.
const char* const kKeyText = "2b7e151628aed2a6abf7158809cf4f3c\n";

// Standard error of the calling process while `body` runs.
template <typename F>
std::string CaptureStderr(const lctest::TempDir& dir, F body) {
    // Flushes stdio first, so text buffered before the swap still goes to the real stderr. Then it
    // points descriptor 2 at a fresh file, runs body, flushes again so body's writes reach the
    // file, restores the saved descriptor and returns the file's text.
    std::fflush(stderr);
    const std::string file = dir.File("stderr.txt");
    // The duplicate keeps the original stderr alive, so it can be put back after body returns.
    int saved = ::dup(2);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    // Anything body writes to stderr, through stdio or straight to descriptor 2, lands in the
    // file.
    body();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return lctest::ReadFile(file);
}

// One row of the mode table: the mode given to chmod, whether LoadAesKey must succeed, and whether
// a warning must appear on stderr.
struct ModeCase {
    mode_t mode;
    bool used;
    bool warned;
};

TEST(AesKeyFile, PermissionBitsDecide) {
    lctest::TempDir dir;
    setenv("QD57_DRIVE_D", dir.path().c_str(), 1);
    unsetenv("ORVANE_AES_KEY");
    const std::string keyFile = dir.File("OrvaneLoader.key");
    lctest::WriteFile(keyFile, kKeyText);
    // Any group or other write bit refuses the file, and does so without a warning. Read bits for
    // others alone are accepted with a warning. For example, 0640 is used and warned, while 0660
    // also lets the group read but is refused silently, because the write bit decides first.
    const ModeCase cases[] = {
        {0600, true, false},  {0400, true, false},  {0640, true, true},
        {0604, true, true},   {0644, true, true},   {0620, false, false},
        {0602, false, false}, {0660, false, false}, {0666, false, false},
    };
    for (const ModeCase& c : cases) {
        ASSERT_EQ(::chmod(keyFile.c_str(), c.mode), 0);
        // The buffer starts non-zero, so the check below proves that a refusal clears all 16 bytes
        // rather than leaving them as they were.
        unsigned char key[16] = {1};
        std::string why;
        bool loaded = false;
        const std::string err = CaptureStderr(dir, [&] { loaded = LoadAesKey(key, &why); });
        // std::oct prints the failing mode in octal, the same form as in the table.
        EXPECT_EQ(loaded, c.used) << std::oct << c.mode;
        EXPECT_EQ(!err.empty(), c.warned) << std::oct << c.mode << ": " << err;
        EXPECT_EQ(err.find("2b7e"), std::string::npos) << "the key is never shown";
        EXPECT_EQ(why.find("2b7e"), std::string::npos) << "the key is never shown";
        if (c.warned) {
            // The whole warning is fixed text with the key file's full path in it.
            EXPECT_EQ(err, "Orvane Loader: warning: the AES key file " + keyFile +
                               " may be read by other users; keep it readable by its owner only "
                               "(mode 0600).\n");
        }
        if (!c.used) {
            EXPECT_EQ(why,
                      "The key file may be written by other users (group or world write "
                      "permission), so it is not used; allow writing by its owner only.")
                << std::oct << c.mode;
            // A refused key leaves the output buffer all zeros.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 16), std::string(16, '\0'));
        }
    }
}

// 0664 has the group write bit, so the key is refused. The ehex pass then returns 0, and its log
// is exactly one line: a fixed prefix followed by LoadAesKey's reason.
TEST(AesKeyFile, CheckPassLogsTheRefusal) {
    lctest::TempDir dir;
    setenv("QD57_DRIVE_D", dir.path().c_str(), 1);
    unsetenv("ORVANE_AES_KEY");
    lctest::WriteFile(dir.File("OrvaneLoader.key"), kKeyText);
    ASSERT_EQ(::chmod(dir.File("OrvaneLoader.key").c_str(), 0664), 0);
    // One 16-byte block of content, so the only line expected in the log is the key refusal.
    lctest::WriteFile(dir.File("fw.ehex"), std::string(16, 'x'));
    int file = CVI_OpenFile(dir.File("fw.ehex").c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_BINARY);
    ASSERT_GT(file, 0);
    std::vector<std::string> log;
    EXPECT_EQ(CheckEhexPass(file, CheckSettings{}, [&](const char* l) { log.push_back(l); }), 0);
    CVI_CloseFile(file);
    EXPECT_EQ(log, std::vector<std::string>{
                       "No valid AES key is set (ORVANE_AES_KEY or D:\\OrvaneLoader.key): The key "
                       "file may be written by other users (group or world write permission), so "
                       "it is not used; allow writing by its owner only."});
}

// A FIFO with no writer would block a plain open for reading, so this test only ends if LoadAesKey
// gives up on it without waiting.
TEST(AesKeyFile, PipeIsRefusedAtOnce) {
    lctest::TempDir dir;
    setenv("QD57_DRIVE_D", dir.path().c_str(), 1);
    unsetenv("ORVANE_AES_KEY");
    ASSERT_EQ(::mkfifo(dir.File("OrvaneLoader.key").c_str(), 0600), 0);
    unsigned char key[16];
    std::string why;
    EXPECT_FALSE(LoadAesKey(key, &why));
    // The reason is the general "cannot be read" text, not one of the permission texts.
    EXPECT_EQ(why, "ORVANE_AES_KEY is not set and the key file cannot be read.");
}

// Who else may change the key: a key file of another user, or one in a folder that others may
// write (or own), is refused like one that others may write. Root owning it is trusted.
TEST(AesKeyFile, OwnerAndFolderDecide) {
    // chown to another owner needs root; for other users the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    // Any uid other than 0 serves as "another user", since the test runs as root and root owns
    // everything else in the cases.
    constexpr uid_t kOther = 65534;
    struct Case {
        const char* name;
        uid_t fileOwner;
        uid_t folderOwner;
        mode_t folderMode;
        // A null why means the key must load and the reason must stay empty.
        const char* why;  // null: used
    };
    const char* const kForeignFile =
        "The key file is owned by another user, so it is not used; it must belong to the user "
        "running the loader.";
    const char* const kOpenFolder =
        "The key file is in a folder that other users may write or own, so they could replace "
        "it; it is not used. Keep it in a folder only you may write.";
    // The file is always mode 0600, so only its owner and its folder's owner and mode differ. The
    // sticky bit does not save a folder that anyone may write.
    const Case cases[] = {
        {"own file, private folder", 0, 0, 0700, nullptr},
        {"own file, folder others may read", 0, 0, 0755, nullptr},
        {"file of another user", kOther, 0, 0700, kForeignFile},
        {"folder the group may write", 0, 0, 0770, kOpenFolder},
        {"folder anyone may write", 0, 0, 0777, kOpenFolder},
        {"sticky folder anyone may write", 0, 0, 01777, kOpenFolder},
        {"folder of another user", 0, kOther, 0700, kOpenFolder},
    };
    for (const Case& c : cases) {
        lctest::TempDir dir;
        const std::string folder = dir.File("D");
        // Each case gets a fresh TempDir and subfolder, so nothing is carried over from the case
        // before.
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        setenv("QD57_DRIVE_D", folder.c_str(), 1);
        unsetenv("ORVANE_AES_KEY");
        const std::string keyFile = folder + "/OrvaneLoader.key";
        lctest::WriteFile(keyFile, kKeyText);
        ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
        ASSERT_EQ(::chown(keyFile.c_str(), c.fileOwner, 0), 0);
        // The folder's owner changes here, after the file is written, because root writes the file
        // first.
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        unsigned char key[16] = {1};
        std::string why;
        EXPECT_EQ(LoadAesKey(key, &why), c.why == nullptr) << c.name;
        EXPECT_EQ(why, c.why ? c.why : "") << c.name;
        // Every refusal in this table clears the key buffer as well.
        if (c.why) EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 16), std::string(16, '\0'));
        ::chown(folder.c_str(), 0, 0);
    }
}

// A key file reached through a link in a private folder is judged by the folder that holds the
// file itself too.
TEST(AesKeyFile, ALinkToAKeyInAnOpenFolderIsRefused) {
    lctest::TempDir dir;
    const std::string folder = dir.File("D");
    const std::string open = dir.File("open");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // mkdir's mode is reduced by the umask, so the open folder gets its 0777 from a separate
    // chmod.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    lctest::WriteFile(open + "/key", kKeyText);
    ASSERT_EQ(::chmod((open + "/key").c_str(), 0600), 0);
    // The link itself sits in a private 0700 folder; only the target's folder is open.
    ASSERT_EQ(::symlink((open + "/key").c_str(), (folder + "/OrvaneLoader.key").c_str()), 0);
    setenv("QD57_DRIVE_D", folder.c_str(), 1);
    unsetenv("ORVANE_AES_KEY");
    unsigned char key[16];
    std::string why;
    EXPECT_FALSE(LoadAesKey(key, &why));
    EXPECT_NE(why.find("folder that other users may write"), std::string::npos) << why;
}

}  // namespace
