/*
 * Each of these callbacks ignores its arguments and returns 0, so the controls, tables and timer
 * bound to them react to no event. DownloadDsp likewise does nothing.
 */
#include "callbacks.h"

namespace quillon {

int SpeedTableCB(int, int, int, void*, int, int) { return 0; }
int PosTableCB(int, int, int, void*, int, int) { return 0; }
int ClrOnTrigCB(int, int, int, void*, int, int) { return 0; }
int ClrOffTrigCB(int, int, int, void*, int, int) { return 0; }
int ShowMB06(int, int, int, void*, int, int) { return 0; }
int Hidden06Panel(int, int, int, void*, int, int) { return 0; }
int ShowMB03(int, int, int, void*, int, int) { return 0; }
int Hidden03Panel(int, int, int, void*, int, int) { return 0; }
int Modbus06TestCB(int, int, int, void*, int, int) { return 0; }
int Modbus03TestCB(int, int, int, void*, int, int) { return 0; }
void DownloadDsp(int, int, void*, int) {}
int CheckAppTimerCB(int, int, int, void*, int, int) { return 0; }

}  // namespace quillon
