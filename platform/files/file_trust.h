// Whether users other than the running one can change a file: its owner, and who may write in
// the folder that holds it (and so put another file in its place). Permission bits on their own
// say nothing of either.
#pragma once

#include <string>

namespace qd57 {

struct FileTrust {
    bool foreignOwner = false;          // owned by neither this user nor the administrator
    bool folderOthersMayWrite = false;  // a folder on the way may be written by others
};

// Looks at `path` (a system path; a symbolic link is followed) and at the folders that hold
// the name and the file it leads to. Returns 0 with *out set, or -1 when the file cannot be
// looked at. Where access lists, not owners and mode bits, decide, *out stays all false.
int CheckFileTrust(const std::string& path, FileTrust* out);

}  // namespace qd57
