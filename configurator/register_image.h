// The configurator's copy of the drive's holding registers.
#pragma once

#include <cstdint>

namespace quillon {

inline constexpr int kImageSize = 600;       // entries carried in parameter files
inline constexpr int kDriveRegisters = 300;  // entries mirrored from the drive

inline constexpr int REG_MOTION_CMD = 18;
inline constexpr int REG_SAVE_PARAMS = 90;
inline constexpr int REG_FACTORY_RESET = 91;
inline constexpr int REG_ENTER_BOOT = 92;
inline constexpr int REG_MODEL_CODE = 93;
inline constexpr int REG_FW_VERSION = 94;

extern std::uint16_t RegImage[kImageSize];

// Copies the whole image into every page control (no events, no requests).
void ShowAllReg();

}  // namespace quillon
