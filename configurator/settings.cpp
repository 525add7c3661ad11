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
