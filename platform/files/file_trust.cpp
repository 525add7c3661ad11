/*
 * On POSIX systems, reports whether another user could replace a file, through its owner or a
 * writable folder. The folder is checked both as named and after links are resolved. On Windows
 * the report stays at its defaults and the call succeeds.
 */
#include "file_trust.h"

#ifndef _WIN32

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace qd57 {

namespace {

// Root and the effective user count as owners; any other uid is foreign.
bool ForeignOwner(const struct stat& st) { return st.st_uid != 0 && st.st_uid != ::geteuid(); }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A folder that another user owns or may write lets that user swap the file for another.
bool FolderOpen(const std::string& folder) {
    struct stat st {};
    // A folder that cannot be stat'ed counts as open.
    if (::stat(folder.c_str(), &st) != 0) return true;
    return ForeignOwner(st) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

int CheckFileTrust(const std::string& path, FileTrust* out) {
    *out = FileTrust{};
    struct stat st {};
    // A file that cannot be stat'ed or resolved returns -1, with out left at its defaults.
    if (::stat(path.c_str(), &st) != 0) return -1;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return -1;
    out->foreignOwner = ForeignOwner(st);
    out->folderOthersMayWrite = FolderOpen(FolderOf(path)) || FolderOpen(FolderOf(resolved));
    return 0;
}

}  // namespace qd57

#else

namespace qd57 {

int CheckFileTrust(const std::string&, FileTrust* out) {
    *out = FileTrust{};
    return 0;
}

}  // namespace qd57

#endif
