#include "whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>

#include <filesystem>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32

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
        // The file's own write permission decides, even where the folder would allow the rename.
        int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return Fail(why, errno);
        ::close(probe);
    }

    std::string temp;
    int fd = -1;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const mode_t createMode = exists ? 0600 : 0666;  // a new file gets what the umask leaves
    if (!companion.empty()) {
        temp = folder + "/" + companion;
        if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return Fail(why, errno);
        fd = ::open(temp.c_str(), flags, createMode);
        if (fd < 0) return Fail(why, errno);
    } else {
        long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
        if (nameMax <= 0) nameMax = kDefaultNameMax;
        std::random_device seed;
        std::mt19937 gen(seed());
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            temp = folder + "/" + TempName(name, nameMax, gen);
            fd = ::open(temp.c_str(), flags, createMode);
            if (fd < 0 && errno != EEXIST) return Fail(why, errno);
        }
        if (fd < 0) return Fail(why, EEXIST);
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
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return Fail(why, err);
    }
    // The rename itself reaches the disk with the folder.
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

#else  // _WIN32

std::string WindowsError(DWORD code) {
    return "Windows error " + std::to_string(static_cast<unsigned long>(code));
}

}  // namespace

int ReplaceFileAtomically(const std::string& path, std::string_view data, std::string* why,
                          const std::string& companion) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    for (int hop = 0; hop < kMaxLinkHops && fs::is_symlink(target, ec); ++hop) {
        fs::path link = fs::read_symlink(target, ec);
        if (ec) return Fail(why, EIO);
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    const fs::file_status st = fs::status(target, ec);
    const bool exists = fs::exists(st);
    if (exists && !fs::is_regular_file(st))
        return fs::is_directory(st) ? Fail(why, EISDIR) : FailText(why, kNotRegularFileText);
    if (exists) {
        std::FILE* probe = std::fopen(target.string().c_str(), "r+b");
        if (!probe) return Fail(why, errno);
        std::fclose(probe);
    }
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string name = target.filename().string();
    std::string temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    auto create = [&] {
        file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE;
    };
    if (!companion.empty()) {
        temp = folder + "\\" + companion;
        DeleteFileA(temp.c_str());
        create();
    } else {
        std::random_device seed;
        std::mt19937 gen(seed());
        for (int attempt = 0; attempt < 16; ++attempt) {
            temp = folder + "\\" + TempName(name, kDefaultNameMax, gen);
            if (create() || GetLastError() != ERROR_FILE_EXISTS) break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        if (why) *why = WindowsError(GetLastError());
        return -1;
    }
    bool ok = true;
    for (std::string_view rest = data; ok && !rest.empty();) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 30));
        DWORD written = 0;
        ok = WriteFile(file, rest.data(), chunk, &written, nullptr) && written > 0;
        rest.remove_prefix(written);
    }
    ok = ok && FlushFileBuffers(file);
    DWORD code = ok ? 0 : GetLastError();
    if (!CloseHandle(file) && ok) {
        ok = false;
        code = GetLastError();
    }
    if (ok && !MoveFileExA(temp.c_str(), target.string().c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        code = GetLastError();
    }
    if (!ok) {
        DeleteFileA(temp.c_str());
        if (why) *why = WindowsError(code);
        return -1;
    }
    return 0;
}

int ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* out,
                    std::string* why, FileSharing* sharing) {
    namespace fs = std::filesystem;
    out->clear();
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st)) return Fail(why, ENOENT);
    if (!fs::is_regular_file(st))
        return fs::is_directory(st) ? Fail(why, EISDIR) : FailText(why, kNotRegularFileText);
    if (sharing) *sharing = FileSharing{};  // access lists, not mode bits, decide here
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Fail(why, errno);
    char block[64 * 1024];
    while (out->size() < maxBytes) {
        std::size_t want = std::min(sizeof block, maxBytes - out->size());
        std::size_t n = std::fread(block, 1, want, f);
        out->append(block, n);
        if (n < want) break;
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        out->clear();
        return Fail(why, EIO);
    }
    return 0;
}

#endif

}  // namespace qd57
