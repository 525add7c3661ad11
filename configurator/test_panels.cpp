// The two raw Modbus test panels: one function 06 write and one function 03 read into the
// register image, each to a slave address of its own that stays set afterwards.
#include <cstdint>
#include <cstdio>

#include "callbacks.h"
#include "link.h"
#include "qd57.h"
#include "register_image.h"

namespace quillon {

namespace {

// controls of both test panels
constexpr int kSlave = 6;
constexpr int kAddress = 5;  // register to write / first register to read
constexpr int kValue = 4;    // value to write / number of registers to read

// Sets the test's slave address; a refused address ends the request with the library's text.
bool SetTestSlave(int panel) {
    std::uint16_t slave = 0;
    GetCtrlVal(panel, kSlave, &slave);
    if (modbus_set_slave(ModbusCtx, slave) == -1) {
        ReportModbusError();
        return false;
    }
    return true;
}

}  // namespace

int ShowMB06(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) DisplayPanel(MB06Handle);
    return 0;
}

int Hidden06Panel(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) HidePanel(MB06Handle);
    return 0;
}

int Close06Panel(int, int event, void*, int, int) {
    if (event == EVENT_CLOSE) HidePanel(MB06Handle);
    return 0;
}

int Close03Panel(int, int event, void*, int, int) {
    if (event == EVENT_CLOSE) HidePanel(MB03Handle);
    return 0;
}

int ShowMB03(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) DisplayPanel(MB03Handle);
    return 0;
}

int Hidden03Panel(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) HidePanel(MB03Handle);
    return 0;
}

int Modbus06TestCB(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || LinkOpen != 1) return 0;
    if (!SetTestSlave(MB06Handle)) return 0;
    std::uint16_t address = 0;
    std::uint16_t value = 0;
    GetCtrlVal(MB06Handle, kAddress, &address);
    GetCtrlVal(MB06Handle, kValue, &value);
    ModbusResult = LinkWriteRegister(address, value);
    if (ModbusResult == -1) ReportModbusError();
    return 0;
}

int Modbus03TestCB(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || LinkOpen != 1) return 0;
    std::uint16_t start = 0;
    std::uint16_t count = 0;
    GetCtrlVal(MB03Handle, kAddress, &start);
    GetCtrlVal(MB03Handle, kValue, &count);
    // the reply lands in the image at the start index, so the range must fit inside it
    if (start + count > kImageSize) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "Read refused: start %u + count %u goes beyond register image entry %d",
                      static_cast<unsigned>(start), static_cast<unsigned>(count), kImageSize - 1);
        ConsoleLine(line);
        return 0;
    }
    if (!SetTestSlave(MB03Handle)) return 0;
    ModbusResult = LinkReadRegisters(start, count, &RegImage[start]);
    if (ModbusResult == -1) ReportModbusError();
    return 0;
}

}  // namespace quillon
