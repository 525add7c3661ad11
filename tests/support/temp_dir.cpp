/*
 * Creates a unique folder with mkdtemp and removes it, with all its contents, when the object is
 * destroyed or assigned over by a move, unless QD57_KEEP_TMP is exactly "1". A moved-from object
 * holds an empty path, which Remove treats as nothing to do, so each folder is removed at most
 * once.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace qd57::test {
namespace {

// Only the exact text "1" keeps folders; "0", "yes" or an empty value still removes them.
bool KeepRequested() {
    const char* keep = std::getenv("QD57_KEEP_TMP");
    return keep && std::strcmp(keep, "1") == 0;
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
    // An unset or empty TMPDIR falls back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    // mkdtemp rewrites the six X characters in place, so it needs a writable copy that ends in a
    // NUL.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("cannot create a temporary folder " + pattern + ": " +
                                 std::strerror(errno));
    path_ = buf.data();
}

TempDir::~TempDir() { Remove(); }

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        Remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void TempDir::Remove() {
    if (path_.empty()) return;
    if (KeepRequested()) {
        std::fprintf(stderr, "QD57_KEEP_TMP: kept %s\n", path_.c_str());
    } else {
        std::error_code ec;
        // The error_code overload swallows a failed removal rather than throwing from the
        // destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // Clearing the path makes a second call do nothing.
    path_.clear();
}

}  // namespace qd57::test
