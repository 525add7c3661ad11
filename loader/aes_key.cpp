#include "aes_key.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "paths.h"

unsigned char AesKey[16];

const char* const kAesKeyFileName = "D:\\OrvaneLoader.key";

namespace {

constexpr const char* kVariable = "ORVANE_AES_KEY";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseKey(const std::string& text, unsigned char out[16]) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    std::size_t last = text.find_last_not_of(" \t\r\n");
    if (last - first + 1 != 32) return false;
    for (int i = 0; i < 16; ++i) {
        int high = HexValue(text[first + 2 * i]);
        int low = HexValue(text[first + 2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

bool Fail(unsigned char out[16], std::string* why, const char* reason) {
    std::memset(out, 0, 16);
    if (why) *why = reason;
    return false;
}

}  // namespace

bool LoadAesKey(unsigned char out[16], std::string* why) {
    if (const char* value = std::getenv(kVariable)) {
        if (!ParseKey(value, out))
            return Fail(out, why, "ORVANE_AES_KEY does not hold 32 hexadecimal digits.");
        return true;
    }
    std::ifstream file(qd57::MapWindowsPath(kAesKeyFileName), std::ios::binary);
    if (!file) return Fail(out, why, "ORVANE_AES_KEY is not set and the key file cannot be read.");
    char text[256];
    file.read(text, sizeof text);
    std::streamsize length = file.gcount();
    if (file.bad() || (length == static_cast<std::streamsize>(sizeof text) && file.peek() != EOF) ||
        !ParseKey(std::string(text, static_cast<std::size_t>(length)), out)) {
        std::memset(text, 0, sizeof text);
        return Fail(out, why, "The key file does not hold 32 hexadecimal digits.");
    }
    std::memset(text, 0, sizeof text);
    return true;
}
