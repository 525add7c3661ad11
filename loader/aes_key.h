// The loader's AES-128 key for "*.ehex" files, a setting of the loader.
//
// Where it is set, first match wins:
//   - the environment variable ORVANE_AES_KEY (when it is set, it alone counts);
//   - the key file "D:\OrvaneLoader.key" (through the drive mapping), which the user creates
//     and should keep readable by its owner only (mode 0600). A key file that group or world
//     may write is refused, and so is one owned by another user (not root) or kept in a folder
//     that others may write or own; one that others may read is used with a warning on
//     standard error.
// Either holds the 16 key bytes as 32 hexadecimal digits (either case); blanks and line ends
// around them are allowed. The key is never logged, shown or written anywhere.
#pragma once

#include <string>

namespace orvane {

// The key loaded by the last check pass of an "*.ehex" file; the programming pass of the same
// run deciphers with it.
extern unsigned char AesKey[16];

extern const char* const kAesKeyFileName;  // "D:\OrvaneLoader.key"

// Loads the key setting into out. On failure out is cleared and, when why is not null, *why
// says in one English sentence what is wrong (never a part of the key).
bool LoadAesKey(unsigned char out[16], std::string* why);

}  // namespace orvane
