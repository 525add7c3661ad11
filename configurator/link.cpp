#include "callbacks.h"

namespace quillon {

int ModbusRTUCnt(int, int, int, void*, int, int) { return 0; }
int MBTCPConnect(int, int, int, void*, int, int) { return 0; }

}  // namespace quillon

#include "link.h"
namespace quillon {
modbus_t* ModbusCtx = nullptr;
int LinkOpen = 0;
int SlaveId = 0;
int ModbusResult = 0;
int RtuComNumber = 0;
int RtuBaudRate = 38400;
char TcpAddress[20] = "";
int TcpPort = 0;
void RefreshSlave() {}
void ReportModbusError() {}
}  // namespace quillon
