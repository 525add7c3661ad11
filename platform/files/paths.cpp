#include "paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qd57 {

namespace {

// Where no folder of this user's own can be had: every path below it fails to open or to be
// made (a file is no folder), so nothing is read from or written to a place another user chose.
constexpr const char* kNoFolder = "/dev/null";

std::string HomeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// A folder of this user's own: made with mode 0700 when missing; one that belongs to another
// user (or a link to one) is refused.
bool OwnFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat link {};
    struct stat st {};
    if (::lstat(folder.c_str(), &link) != 0 || ::stat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && link.st_uid == ::geteuid() && st.st_uid == ::geteuid();
}

// Makes the missing folders of `base` (mode 0700), then `parts` below it, each of them the
// user's own. False when one cannot be made or is another user's.
bool MakeOwnFolders(const std::string& base, const std::vector<std::string>& parts,
                    std::string* folder) {
    std::string path;
    for (std::size_t at = 1; at <= base.size(); ++at) {
        if (at < base.size() && base[at] != '/') continue;
        path = base.substr(0, at);
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    *folder = base;
    for (const std::string& part : parts) {
        *folder += "/" + part;
        if (!OwnFolder(*folder)) return false;
    }
    return true;
}

std::string DriveFolder(char letter) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    std::string var = std::string("QD57_DRIVE_") + upper;
    if (const char* v = std::getenv(var.c_str()); v && *v) return v;
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
        base = x;
    else if (const std::string home = HomeFolder(); !home.empty())
        base = home + "/.local/share";
    const std::string drive = std::string("drive-") + static_cast<char>(std::tolower(upper));
    std::string folder;
    if (base.empty() || !MakeOwnFolders(base, {"qd57", drive}, &folder))
        return std::string(kNoFolder) + "/qd57/" + drive;
    return folder;
}

}  // namespace

std::string MapWindowsPath(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    if (out.size() >= 2 && std::isalpha(static_cast<unsigned char>(out[0])) && out[1] == ':') {
        std::string rest = out.substr(2);
        while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
        std::string folder = DriveFolder(out[0]);
        return rest.empty() ? folder + "/" : folder + "/" + rest;
    }
    return out;
}

std::string ComPortDevice(int port) {
    std::string var = "QD57_COM" + std::to_string(port);
    if (const char* v = std::getenv(var.c_str()); v && *v) return v;
    return "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace qd57
