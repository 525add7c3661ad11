// Parameter files: the whole register image on disk, 1200 bytes, each entry low byte first.
#pragma once

#include <cstdint>
#include <string>

namespace quillon {

inline constexpr int kParamFileBytes = 1200;

// The path the last file dialog of the two parameter-file buttons returned.
extern char ParamFilePath[260];

// Writes the image to `path` through a temporary file beside it, which takes the file's place
// only when all bytes are written. 0 on success; otherwise -1 with `why` set, the old file left
// as it was.
int WriteParameterFile(const std::string& path, const std::uint16_t* image, std::string* why);
// Reads a parameter file into the image (see the rules in the .cpp). 0 on success; -1 with `why`
// set when the file cannot be opened or read, the image then unchanged.
int ReadParameterFile(const std::string& path, std::uint16_t* image, std::string* why);

}  // namespace quillon
