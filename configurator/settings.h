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

}  // namespace quillon
