/*
 * Builds a Modbus RTU Write Single Register frame (slave, function 06, big-endian address and
 * value, CRC low byte first) in MbTxBuf, sends it on PortNumber and reads up to 8 bytes into
 * MbRxBuf. Success means the reply repeats all 8 request bytes, CRC included.
 */
#include "Modbus.h"

#include "loader_state.h"
#include "rs232/rs232.h"
#include "utility/utility.h"

namespace orvane {

unsigned char MbTxBuf[8];
unsigned char MbRxBuf[8];
int MbRxCount = 0;

// Works bitwise: each byte is XORed into the low end, then eight shifts right, XORing 0xA001 after
// every shift that drops a 1 bit.
unsigned ModbusCRC16(const unsigned char* data, unsigned length) {
    unsigned crc = 0xFFFF;
    for (unsigned i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            bool low = crc & 1u;
            crc >>= 1;
            if (low) crc ^= 0xA001;
        }
    }
    return crc;
}

int ModbusWriteReg(int slave, int address, int value) {
    MbTxBuf[0] = static_cast<unsigned char>(slave & 0xFF);
    MbTxBuf[1] = 0x06;
    MbTxBuf[2] = static_cast<unsigned char>((address >> 8) & 0xFF);
    MbTxBuf[3] = static_cast<unsigned char>(address & 0xFF);
    MbTxBuf[4] = static_cast<unsigned char>((value >> 8) & 0xFF);
    MbTxBuf[5] = static_cast<unsigned char>(value & 0xFF);
    unsigned crc = ModbusCRC16(MbTxBuf, 6);
    MbTxBuf[6] = static_cast<unsigned char>(crc & 0xFF);
    MbTxBuf[7] = static_cast<unsigned char>(crc >> 8);

    FlushInQ(PortNumber);  // only what answers this request may be taken for its echo
    ComWrt(PortNumber, MbTxBuf, 8);
    DelayWithEventProcessing(0.01);
    MbRxCount = ComRd(PortNumber, MbRxBuf, 8);
    // Any reply shorter than 8 bytes within the port's time-out lands here, whatever bytes did
    // arrive.
    if (MbRxCount != 8) return MB_NO_REPLY;
    for (int i = 0; i < 8; ++i)
        if (MbRxBuf[i] != MbTxBuf[i]) return MB_ECHO_MISMATCH;
    return MB_OK;
}

}  // namespace orvane
