// Whether this process is held to file permission bits: not so as root with its capabilities,
// so a permission test asks this, not who it runs as.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qd57::test {

inline bool PermissionsEnforced() {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/qd57-perm-probe-XXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd < 0) return false;
    ::close(fd);
    ::chmod(path.c_str(), S_IRUSR);
    fd = ::open(path.c_str(), O_WRONLY);
    const bool enforced = fd < 0;
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
    return enforced;
}

}  // namespace qd57::test
