// Whole-file saves and reads that the savers and readers of both programs share.
//
// Paths here are the system's (already mapped with qd57::MapWindowsPath where the program
// names a Windows path).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qd57 {

// Replaces the file `path` with `data` in one step: the bytes go to an unnamed file in the
// folder of the file, are flushed to the disk, and the file is linked in under a temporary name
// that is at once renamed over the file (a new file is linked in under its own name). So a
// reader sees either the old or the new content, never a part of it, and a process killed while
// it writes leaves no file behind. Where the file system has no unnamed files, the bytes go to
// a named temporary file instead.
//   - A symbolic link is followed: the file it names is replaced, the link stays.
//   - An existing file keeps its permission bits (and, where allowed, its owner).
//   - A file that this process may not write, whose permission bits let no one write it (even
//     where the process is privileged), or that is not a regular file (a folder, a named
//     pipe, a device), is refused before anything is written; it stays as it was.
//   - `companion`, when not empty, is the temporary file's name (a bare name, placed in the
//     file's folder; a stale one is removed first). Otherwise the name is made from the file's
//     own name and fits the system's name limit however long that is.
// Returns 0, or -1 with *why (when not null) set to the system's description of the error. A
// save that fails at any point leaves no temporary file behind.
int ReplaceFileAtomically(const std::string& path, std::string_view data, std::string* why,
                          const std::string& companion = {});

// What the permission bits of a file allow users other than its owner.
struct FileSharing {
    bool othersMayRead = false;   // group or world read
    bool othersMayWrite = false;  // group or world write
};

// Reads at most `maxBytes` bytes from the start of the regular file `path` into *out (all of
// it when maxBytes is npos). A folder, named pipe or device is refused without waiting on it.
// When `sharing` is not null it receives the file's permissions as found when it was opened.
// Returns 0, or -1 with *why (when not null) set.
int ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* out,
                    std::string* why, FileSharing* sharing = nullptr);

// The description that the functions above give for a file that is not a regular one.
extern const char* const kNotRegularFileText;

}  // namespace qd57
