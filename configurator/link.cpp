#include "callbacks.h"

namespace quillon {

int ModbusRTUCnt(int, int, int, void*, int, int) { return 0; }
int MBTCPConnect(int, int, int, void*, int, int) { return 0; }

}  // namespace quillon
