// Parameter files: the whole register image on disk, 1200 bytes, each entry low byte first.
#pragma once

#include <cstdint>
#include <string>

namespace quillon {

inline constexpr int kParamFileBytes = 1200;

// The path the last file dialog of the two parameter-file buttons returned.
extern char ParamFilePath[260];

// Writes the image to `path` in one step (qd57::ReplaceFileAtomically): a write-protected or
// non-regular target is refused, a link is written through, the permission bits stay. 0 on
// success; otherwise -1 with `why` set, the old file left as it was and no temporary file.
int WriteParameterFile(const std::string& path, const std::uint16_t* image, std::string* why);
// Reads a parameter file into the image (see the rules in the .cpp). 0 on success; -1 with `why`
// set when the file cannot be opened or read or is not a regular file (a folder, a named pipe, a
// device: refused without waiting on it), the image then unchanged.
int ReadParameterFile(const std::string& path, std::uint16_t* image, std::string* why);

}  // namespace quillon
