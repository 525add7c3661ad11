#include "callbacks.h"
#include "qd57.h"

namespace quillon {

int IniChange(int, int, int, void*, int, int) { return 0; }
void MenuIniChange(int, int, void*, int) {}
int SaveToDisk(int, int, int, void*, int, int) { return 0; }
int LoadFromDisk(int, int, int, void*, int, int) { return 0; }

}  // namespace quillon

namespace quillon {
int LoadIniFile() { return 0; }
void CloseIniFile() {}
}  // namespace quillon

#include "settings.h"
namespace quillon {
IniText IniHandle = nullptr;
int IniDirty = 0;
char IniFileName[260] = "";
int LangId = 0;
int BannerBitmap = 0;
char SaveDir[260] = "c:\\";
char LoadDir[260] = "c:\\";
}  // namespace quillon
