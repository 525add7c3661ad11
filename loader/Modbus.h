// The loader's own Modbus RTU request (function 06, Write Single Register) and the CRC-16 of
// its frames. The request goes to the serial port PortNumber, which the caller has opened and
// given its time-out.
#pragma once

namespace orvane {

// Result of ModbusWriteReg.
enum ModbusStatus {
    MB_OK = 0,             // the drive echoed the request exactly
    MB_ECHO_MISMATCH = 1,  // 8 bytes came back and differ from the request
    MB_NO_REPLY = 4,       // fewer than 8 bytes arrived before the time-out
};

// CRC-16/MODBUS: initial 0xFFFF, reflected polynomial 0xA001, no final XOR; in a frame the low
// byte goes first. Over no bytes it is 0xFFFF.
unsigned ModbusCRC16(const unsigned char* data, unsigned length);

// Writes value to register address of slave (low 8 bits of slave, low 16 bits of address and
// value are sent) and waits for the echo, at most the port's time-out. Returns a ModbusStatus.
// Not reentrant: one request at a time.
int ModbusWriteReg(int slave, int address, int value);

// The last request and what came back.
extern unsigned char MbTxBuf[8];
extern unsigned char MbRxBuf[8];
extern int MbRxCount;

}  // namespace orvane
