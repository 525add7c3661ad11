// Speed and position tables of parameter page P4, and the bit-command buttons of registers 6
// and 7. All requests go to the slave address last set on the context.
#include <cstdint>

#include "callbacks.h"
#include "link.h"
#include "qd57.h"
#include "register_image.h"

namespace quillon {

namespace {

constexpr int kTablePage = 4;   // parameter page P4
constexpr int kPosTable = 2;    // signed 32-bit values, two registers per row
constexpr int kSpeedTable = 3;  // unsigned 16-bit values, one register per row
constexpr int kTableRows = 16;
constexpr int kSpeedTableBase = 104;  // row r: register 104 + r
constexpr int kPosTableBase = 123;    // row r: low word 123 + 2r, high word 124 + 2r

constexpr int kBitOnRegister = 6;
constexpr int kBitOnFirst = 31;  // buttons 31..36: bits 0..5 of register 6
constexpr int kBitOffRegister = 7;
constexpr int kBitOffFirst = 37;  // buttons 37..42: bits 0..5 of register 7
constexpr int kBitButtons = 6;

bool ValidRow(int row) { return row >= 1 && row <= kTableRows; }

// Sends the image's value of `reg` with the button's bit added; the image keeps its value and
// a failed write stays silent.
void SendBitCommand(int control, int first, int reg) {
    if (LinkOpen != 1) return;
    if (control < first || control >= first + kBitButtons) return;
    const auto bit = static_cast<std::uint16_t>(1u << (control - first));
    LinkWriteRegister(reg, RegImage[reg] | bit);
}

}  // namespace

int SpeedTableCB(int, int, int event, void*, int eventData1, int eventData2) {
    if (event != EVENT_VAL_CHANGED || LinkOpen != 1 || !ValidRow(eventData1)) return 0;
    std::uint16_t value = 0;
    GetTableCellVal(ParamPageHandle[kTablePage], kSpeedTable, MakePoint(eventData2, eventData1),
                    &value);
    const int reg = kSpeedTableBase + eventData1;
    const int rc = LinkWriteRegister(reg, value);
    // the image follows the user's edit even when the drive refused it
    RegImage[reg] = value;
    if (rc == -1) ReportModbusError();
    return 0;
}

int PosTableCB(int, int, int event, void*, int eventData1, int eventData2) {
    if (event != EVENT_COMMIT || LinkOpen != 1 || !ValidRow(eventData1)) return 0;
    std::int32_t value = 0;
    GetTableCellVal(ParamPageHandle[kTablePage], kPosTable, MakePoint(eventData2, eventData1),
                    &value);
    const auto bits = static_cast<std::uint32_t>(value);
    const auto low = static_cast<std::uint16_t>(bits & 0xFFFF);
    const auto high = static_cast<std::uint16_t>(bits >> 16);
    const int lowReg = kPosTableBase + 2 * eventData1;
    const int rc = LinkWriteRegister(lowReg, low);
    RegImage[lowReg] = low;
    RegImage[lowReg + 1] = high;
    if (rc == -1) {
        // no high word without its low word: the drive keeps its old pair
        ReportModbusError();
        return 0;
    }
    if (LinkWriteRegister(lowReg + 1, high) == -1) ReportModbusError();
    return 0;
}

int ClrOnTrigCB(int, int control, int event, void*, int, int) {
    if (event == EVENT_COMMIT) SendBitCommand(control, kBitOnFirst, kBitOnRegister);
    return 0;
}

int ClrOffTrigCB(int, int control, int event, void*, int, int) {
    if (event == EVENT_COMMIT) SendBitCommand(control, kBitOffFirst, kBitOffRegister);
    return 0;
}

}  // namespace quillon
