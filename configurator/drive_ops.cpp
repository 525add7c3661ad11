// Whole-image transfers (read all, polling, write all) and the drive commands of the main panel.
#include <cstdint>
#include <cstring>

#include "callbacks.h"
#include "link.h"
#include "qd57.h"
#include "register_image.h"
#include "ui/ui.h"
#include "utility/utility.h"

namespace quillon {

int AutoPoll = 0;

namespace {

constexpr int kReadBlock = 100;
constexpr int kWriteAllPopup = 1;                   // resource of the progress pop-up
constexpr int kWriteAllProgress = 2;                // its progress indicator (double, 0..100)
constexpr int kAutoPollSwitch = 4;                  // on status page S0
constexpr int kDriveButtons[] = {8, 7, 20, 10, 6};  // read all, write all, save, reset, stop

int WriteCommand(int reg, int value) {
    ModbusResult = LinkWriteRegister(reg, value);
    if (ModbusResult == -1) ReportModbusError();
    return ModbusResult;
}

int ConfirmedCommand(const char* title, const char* message, int reg) {
    if (ConfirmPopup(title, message) == 0) return 0;
    if (LinkOpen != 1) return 0;
    RefreshSlave();
    WriteCommand(reg, 1);
    return 0;
}

}  // namespace

int FetchAllReg() {
    RefreshSlave();
    for (int k = 0; k < kDriveRegisters / kReadBlock; ++k) {
        // A failed block must leave its image entries as they were.
        std::uint16_t block[kReadBlock];
        ModbusResult = LinkReadRegisters(kReadBlock * k, kReadBlock, block);
        if (ModbusResult == -1) {
            ReportModbusError();
            return -1;
        }
        std::memcpy(&RegImage[kReadBlock * k], block, sizeof block);
    }
    ShowAllReg();
    return 0;
}

void HoldLoadedImage() {
    int on = 0;
    GetCtrlVal(StatusPageHandle[0], kAutoPollSwitch, &on);
    if (on == 0) return;
    SetCtrlVal(StatusPageHandle[0], kAutoPollSwitch, 0);
    AutoPoll = 0;
    ConsoleLine(
        "Auto poll switched off: the loaded parameter file stays until it is written or read.");
}

int ReadAllReg(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT && LinkOpen == 1) FetchAllReg();
    return 0;
}

int TimerPoll(int, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    const int dimmed = LinkOpen == 1 ? 0 : 1;
    for (int id : kDriveButtons) SetCtrlAttribute(MainHandle, id, ATTR_DIMMED, dimmed);
    if (LinkOpen != 1) return 0;
    GetCtrlVal(StatusPageHandle[0], kAutoPollSwitch, &AutoPoll);
    if (AutoPoll != 0) FetchAllReg();
    return 0;
}

int WriteAllReg(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || LinkOpen != 1) return 0;
    // The writes go ahead without the pop-up if it cannot be loaded.
    const int popup = LoadPanel(0, kPanelFile, kWriteAllPopup);
    if (popup > 0) {
        SetCtrlVal(popup, kWriteAllProgress, 0.0);
        InstallPopup(popup);
    }
    RefreshSlave();
    for (int i = 0; i < kDriveRegisters; ++i) {
        ModbusResult = LinkWriteRegister(i, RegImage[i]);
        if (ModbusResult == -1) {
            ReportModbusError();
            break;
        }
        if (popup > 0) SetCtrlVal(popup, kWriteAllProgress, 100.0 * i / 300.0);
        Delay(0.01);
    }
    if (popup > 0) {
        RemovePopup(0);
        DiscardPanel(popup);
    }
    return 0;
}

int SaveToDriver(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    return ConfirmedCommand("保存参数至驱动器", "保存参数时请电机保持静止状态！", REG_SAVE_PARAMS);
}

int ResetDriver(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    return ConfirmedCommand("恢复出厂设置", "恢复出厂设置时请电机保持静止状态！",
                            REG_FACTORY_RESET);
}

// No RefreshSlave: the stop goes to the slave address set last, whatever the panel shows now.
int Stopmotor(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT && LinkOpen == 1) WriteCommand(REG_MOTION_CMD, 6);
    return 0;
}

}  // namespace quillon
