// The table of named functions the panel file "QD57.uir" may bind.
#include "callbacks.h"

#include "qd57.h"
#include "ui/ui.h"

namespace quillon {

// clang-format off
const CallbackEntry kCallbacks[] = {
    UI_PANEL_CB(panelCB),        UI_PANEL_CB(P_SetupCntCallback), UI_CTRL_CB(SetupNet),
    UI_CTRL_CB(ClearConsloe),    UI_CTRL_CB(Openweb),             UI_MENU_CB(OpenQD57UM),
    UI_MENU_CB(MenuShowMotion),  UI_CTRL_CB(ModbusRTUCnt),        UI_CTRL_CB(MBTCPConnect),
    UI_CTRL_CB(ModBusRegRW),     UI_CTRL_CB(ReadAllReg),          UI_CTRL_CB(WriteAllReg),
    UI_CTRL_CB(SaveToDriver),    UI_CTRL_CB(ResetDriver),         UI_CTRL_CB(Stopmotor),
    UI_CTRL_CB(TimerPoll),       UI_CTRL_CB(IniChange),           UI_MENU_CB(MenuIniChange),
    UI_CTRL_CB(SaveToDisk),      UI_CTRL_CB(LoadFromDisk),        UI_CTRL_CB(SpeedTableCB),
    UI_CTRL_CB(PosTableCB),      UI_CTRL_CB(ClrOnTrigCB),         UI_CTRL_CB(ClrOffTrigCB),
    UI_CTRL_CB(ShowMB06),        UI_CTRL_CB(Hidden06Panel),       UI_CTRL_CB(ShowMB03),
    UI_PANEL_CB(Close06Panel),   UI_PANEL_CB(Close03Panel),
    UI_CTRL_CB(Hidden03Panel),   UI_CTRL_CB(Modbus06TestCB),      UI_CTRL_CB(Modbus03TestCB),
    UI_MENU_CB(DownloadDsp),     UI_CTRL_CB(CheckAppTimerCB),     UI_CTRL_CB(ProfileCalc),
    UI_CTRL_CB(Unitchange),      UI_CTRL_CB(updatemaker),         UI_CTRL_CB(ShowProfilePanel),
    UI_CTRL_CB(QuitProfileCalc), UI_PANEL_CB(MVPROFILECB),        CallbackEntry{nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

}  // namespace quillon
