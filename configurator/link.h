// The one Modbus link of the configurator (RTU or TCP) and the steps every request shares.
#pragma once

#include <modbus.h>

#include <cstdint>
#include <string>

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

// Every request of the program goes through these two, never straight to libmodbus: before a
// request they discard whatever is waiting from the drive (after a failed request, first
// letting a late or broken reply arrive), so that a reply is only ever taken for the request
// it answers. Results as modbus_read_registers / modbus_write_register: the count read or 1,
// and -1 with the library's error code in errno.
int LinkReadRegisters(int address, int count, std::uint16_t* dest);
int LinkWriteRegister(int address, std::uint16_t value);

// The Windows device name of COM port `port` (1..99): "COM9", "\\.\COM10".
std::string WindowsComName(int port);

// A response timeout in the seconds-and-microseconds form libmodbus takes.
struct ResponseTimeout {
    uint32_t sec;
    uint32_t usec;
};
// Splits a timeout of `ms` milliseconds: 100 -> 0 s 100000 us, 2000 -> 2 s 0 us.
ResponseTimeout SplitTimeout(int ms);

// True for the rates libmodbus sets on a serial line; for any other it would silently use 9600.
bool IsKnownBaudRate(int baud);

}  // namespace quillon
