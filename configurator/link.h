// The one Modbus link of the configurator (RTU or TCP) and the steps every request shares.
#pragma once

#include <modbus.h>

namespace quillon {

extern modbus_t* ModbusCtx;
extern int LinkOpen;      // 1 while a link of either transport is open
extern int SlaveId;       // slave address last read from main panel control 17
extern int ModbusResult;  // result of the last register read or write
extern int RtuComNumber;
extern int RtuBaudRate;
extern char TcpAddress[20];
extern int TcpPort;

// Reads main panel control 17 into SlaveId and sets it on the context.
void RefreshSlave();
// Puts the library's text for errno on top of the console; call right after a failed request.
void ReportModbusError();

}  // namespace quillon
