/*
 * Fills a 16-byte AES key from ORVANE_AES_KEY or, when that is unset, from the key file. Every
 * refusal clears the output and sets a reason. The file's sharing, ownership and folder rights are
 * checked before a parsed key is accepted.
 */
#include "aes_key.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/file_trust.h"
#include "files/paths.h"
#include "files/whole_file.h"

namespace orvane {

unsigned char AesKey[16];

const char* const kAesKeyFileName = "D:\\OrvaneLoader.key";

namespace {

constexpr const char* kVariable = "ORVANE_AES_KEY";
constexpr std::size_t kMaxKeyFileBytes = 256;  // the digits with blanks and line ends around

// Accepts either letter case, so 'b' and 'B' both give 11.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only blanks, tabs and line ends around the digits are dropped. A blank between the digits fails
// at HexValue, since the span still counts 32 characters.
bool ParseKey(const std::string& text, unsigned char out[16]) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    std::size_t last = text.find_last_not_of(" \t\r\n");
    // For example, "  " plus 32 digits plus "\n" gives first 2 and last 33, a span of 32.
    if (last - first + 1 != 32) return false;
    for (int i = 0; i < 16; ++i) {
        int high = HexValue(text[first + 2 * i]);
        int low = HexValue(text[first + 2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

// Clearing out means a key partly parsed before a later refusal is never left behind.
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
    std::string text;
    qd57::FileSharing sharing;
    const std::string path = qd57::MapWindowsPath(kAesKeyFileName);
    // One byte more than the limit is asked for, so a file over 256 bytes is read as 257 and
    // refused at the size test below.
    if (qd57::ReadRegularFile(path, kMaxKeyFileBytes + 1, &text, nullptr, &sharing) != 0)
        return Fail(out, why, "ORVANE_AES_KEY is not set and the key file cannot be read.");
    qd57::FileTrust trust;
    const bool looked = qd57::CheckFileTrust(path, &trust) == 0;
    // The key is parsed here so the text can be wiped at once. out may now hold the key, but every
    // later refusal clears it through Fail.
    bool good = text.size() <= kMaxKeyFileBytes && ParseKey(text, out);
    std::fill(text.begin(), text.end(), '\0');
    // Anyone who may change the key file chooses what is deciphered and sent to the drive.
    if (sharing.othersMayWrite)
        return Fail(out, why,
                    "The key file may be written by other users (group or world write "
                    "permission), so it is not used; allow writing by its owner only.");
    // An ownership check that could not be made is reported as an unreadable file.
    if (!looked)
        return Fail(out, why, "ORVANE_AES_KEY is not set and the key file cannot be read.");
    if (trust.foreignOwner)
        return Fail(out, why,
                    "The key file is owned by another user, so it is not used; it must belong "
                    "to the user running the loader.");
    if (trust.folderOthersMayWrite)
        return Fail(out, why,
                    "The key file is in a folder that other users may write or own, so they "
                    "could replace it; it is not used. Keep it in a folder only you may write.");
    if (!good) return Fail(out, why, "The key file does not hold 32 hexadecimal digits.");
    // A file others may read is still used; only a warning is printed.
    if (sharing.othersMayRead)
        std::fprintf(stderr,
                     "Orvane Loader: warning: the AES key file %s may be read by other users; "
                     "keep it readable by its owner only (mode 0600).\n",
                     qd57::MapWindowsPath(kAesKeyFileName).c_str());
    return true;
}

}  // namespace orvane
