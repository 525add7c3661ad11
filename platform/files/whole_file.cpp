#include "whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace qd57 {

const char* const kNotRegularFileText = "Not a regular file";

namespace {

constexpr int kMaxLinkHops = 40;
constexpr long kDefaultNameMax = 255;

int Fail(std::string* why, int err) {
    if (why) *why = std::generic_category().message(err ? err : EIO);
    return -1;
}

int FailText(std::string* why, const char* text) {
    if (why) *why = text;
    return -1;
}

// "<start of name>.<8 hex digits>.tmp", cut so that it stays within `nameMax` bytes.
std::string TempName(const std::string& name, long nameMax, std::mt19937& gen) {
    char tag[16];
    std::snprintf(tag, sizeof tag, ".%08x.tmp", static_cast<unsigned>(gen()));
    const std::string suffix(tag);
    std::size_t room = nameMax > static_cast<long>(suffix.size())
                           ? static_cast<std::size_t>(nameMax) - suffix.size()
                           : 0;
    return name.substr(0, room) + suffix;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that `path` finally names, following symbolic links; a missing last file is fine
// (a new one). false with *err on a loop or an unreadable link.
bool ResolveLinks(std::string path, std::string* resolved, int* err) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                *err = errno;
                return false;
            }
            *resolved = path;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            *resolved = path;
            return true;
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
            *err = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    *err = ELOOP;
    return false;
}

bool WriteFully(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A regular file, or the reason it is not one (errno value, or 0 for kNotRegularFileText).
int NotRegular(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return -1;
    return S_ISDIR(st.st_mode) ? EISDIR : 0;
}

int Refuse(std::string* why, int reason) {
    return reason ? Fail(why, reason) : FailText(why, kNotRegularFileText);
}

// An unnamed file in `folder` (nothing of it is left when the process dies before it is
// linked in); -1 where the file system cannot make one.
int OpenUnnamed(const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    (void)folder;
    (void)mode;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Systems without unnamed files say so in one of these.
bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// Gives the unnamed file `fd` the name `path` (which must not exist).
bool LinkUnnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// The name the new content goes by while it waits for the rename, beside `name`: the companion
// or "<start of name>.new.tmp". A stale one (of a save killed in between) is removed first, so
// that a kill leaves at most this one name, which the next save takes away.
int LinkName(const std::string& folder, const std::string& name, const std::string& companion,
             std::string* temp) {
    long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = kDefaultNameMax;
    const std::string suffix = ".new.tmp";
    const std::size_t room = static_cast<std::size_t>(nameMax) - suffix.size();
    *temp = folder + "/" + (companion.empty() ? name.substr(0, room) + suffix : companion);
    return ::unlink(temp->c_str()) != 0 && errno != ENOENT ? -1 : 0;
}

// A new named file for the content where the file system has no unnamed ones: the companion
// (a stale one removed first) or a random name. Its descriptor, or -1 with errno.
int CreateTemporary(const std::string& folder, const std::string& name,
                    const std::string& companion, mode_t mode, std::string* temp) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (!companion.empty()) {
        *temp = folder + "/" + companion;
        if (::unlink(temp->c_str()) != 0 && errno != ENOENT) return -1;
        return ::open(temp->c_str(), flags, mode);
    }
    long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = kDefaultNameMax;
    std::random_device seed;
    std::mt19937 gen(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        *temp = folder + "/" + TempName(name, nameMax, gen);
        const int fd = ::open(temp->c_str(), flags, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

int ReplaceFileAtomically(const std::string& path, std::string_view data, std::string* why,
                          const std::string& companion) {
    std::string target;
    int err = 0;
    if (path.empty()) return Fail(why, ENOENT);
    if (!ResolveLinks(path, &target, &err)) return Fail(why, err);
    const std::string folder = FolderOf(target);
    const std::string name = NameOf(target);
    if (name.empty()) return Fail(why, EISDIR);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return Fail(why, errno);
    if (exists) {
        if (int reason = NotRegular(old); reason >= 0) return Refuse(why, reason);
        // A file that no one may write is write-protected even for a process that passes every
        // permission check; otherwise the file's own write permission decides, even where the
        // folder would allow the rename.
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Fail(why, EACCES);
        int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return Fail(why, errno);
        ::close(probe);
    }

    const mode_t createMode = exists ? 0600 : 0666;  // a new file gets what the umask leaves
    std::string temp;  // the new content's name until the rename; empty while it has none
    int fd = OpenUnnamed(folder, createMode);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        if (!NoUnnamedFiles(errno)) return Fail(why, errno);
        fd = CreateTemporary(folder, name, companion, createMode, &temp);
        if (fd < 0) return Fail(why, errno);
    }

    bool ok = true;
    if (exists) {
        // Owner first: a change of owner clears the set-id bits that the mode then restores.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)!::fchown(fd, old.st_uid, old.st_gid);
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && WriteFully(fd, data) && ::fsync(fd) == 0;
    err = errno;
    if (ok && unnamed) {
        // A new file gets its name in one step; an existing one through a name of its own,
        // which the rename takes at once.
        if (exists) ok = LinkName(folder, name, companion, &temp) == 0;
        ok = ok && LinkUnnamed(fd, exists ? temp : target);
        if (!ok) {
            err = errno;
            temp.clear();
        } else if (!exists) {
            temp.clear();
        }
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && !temp.empty() && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        if (!temp.empty()) ::unlink(temp.c_str());
        return Fail(why, err);
    }
    // The name reaches the disk with the folder.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

int ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* out,
                    std::string* why, FileSharing* sharing) {
    out->clear();
    struct stat st {};
    // Looked at before the open: opening a pipe waits for a writer, opening a device acts on it.
    if (::stat(path.c_str(), &st) != 0) return Fail(why, errno);
    if (int reason = NotRegular(st); reason >= 0) return Refuse(why, reason);
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Fail(why, errno);
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return Fail(why, err);
    }
    if (int reason = NotRegular(st); reason >= 0) {  // replaced in between
        ::close(fd);
        return Refuse(why, reason);
    }
    if (sharing) {
        sharing->othersMayRead = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
        sharing->othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    }
    char block[64 * 1024];
    while (out->size() < maxBytes) {
        std::size_t want = std::min(sizeof block, maxBytes - out->size());
        ssize_t n = ::read(fd, block, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            out->clear();
            return Fail(why, err);
        }
        if (n == 0) break;
        out->append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

}  // namespace qd57
