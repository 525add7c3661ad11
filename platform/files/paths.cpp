#include "paths.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace qd57 {

namespace {
std::string DriveFolder(char letter) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    std::string var = std::string("QD57_DRIVE_") + upper;
    if (const char* v = std::getenv(var.c_str()); v && *v) return v;
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.local/share";
    else
        base = "/tmp";
    std::string folder = base + "/qd57/drive-" + static_cast<char>(std::tolower(upper));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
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
