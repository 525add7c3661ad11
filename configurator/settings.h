// Settings file "quillset.ini", the language choice and the parameter-file defaults.
#pragma once

#include "ini.h"

namespace quillon {

extern IniText IniHandle;
extern int IniDirty;
extern char IniFileName[260];
extern int LangId;
extern int BannerBitmap;
extern char SaveDir[260];
extern char LoadDir[260];

// Applies the settings object read at start-up: port settings, language, stored paths.
int ApplyIniSettings();
// The system's install language as a Windows language id (0x409 when it cannot be read).
int GetInstallLanguage();

}  // namespace quillon
