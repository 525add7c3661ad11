// Every function the configurator's panel file binds by name, grouped by the module that
// owns it. Control callbacks: (panel, control, event, callbackData, eventData1, eventData2).
#pragma once

namespace quillon {

// main module
int panelCB(int panel, int event, void* callbackData, int eventData1, int eventData2);
// Panel callbacks have no control argument, and kCallbacks binds them through UI_PANEL_CB, so
// their parameter list must stay as panelCB's.
int P_SetupCntCallback(int panel, int event, void* callbackData, int eventData1, int eventData2);
// Control callbacks take the control's id after the panel and are bound through UI_CTRL_CB.
int SetupNet(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ClearConsloe(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
int Openweb(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// Menu callbacks return nothing and receive the menu bar and item before the panel; kCallbacks
// binds them through UI_MENU_CB.
void OpenQD57UM(int menuBar, int menuItem, void* callbackData, int panel);
void MenuShowMotion(int menuBar, int menuItem, void* callbackData, int panel);

// Modbus link
int ModbusRTUCnt(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
int MBTCPConnect(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);

// page edits and drive operations
int ModBusRegRW(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
// On a commit with the link open, reads the drive's registers into RegImage in blocks of 100 and
// shows them. A failed block reports the Modbus error and ends the read, leaving that block and
// later ones as they were.
int ReadAllReg(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
// On a commit with the link open, writes RegImage one register at a time with a 10 ms delay after
// each, stopping at the first failure. The progress pop-up is skipped when it cannot be loaded.
int WriteAllReg(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
// Asks for confirmation, then, with the link open, refreshes the slave address and writes 1 to
// REG_SAVE_PARAMS. Always returns 0, whatever the write gives.
int SaveToDriver(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
// Same path as SaveToDriver, with REG_FACTORY_RESET as the command register.
int ResetDriver(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
// On a commit with the link open, writes 6 to REG_MOTION_CMD at the slave address set last.
int Stopmotor(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
// On each timer tick, dims the five drive buttons while the link is not open. With the link open,
// it reads the auto-poll switch of status page S0 into AutoPoll and fetches the whole image when
// the switch is on.
int TimerPoll(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);

// settings, language, parameter files
int IniChange(int panel, int control, int event, void* callbackData, int eventData1,
              int eventData2);
void MenuIniChange(int menuBar, int menuItem, void* callbackData, int panel);
int SaveToDisk(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int LoadFromDisk(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);

// tables, bit commands, test panels, loader launch
int SpeedTableCB(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
int PosTableCB(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int ClrOnTrigCB(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
int ClrOffTrigCB(int panel, int control, int event, void* callbackData, int eventData1,
                 int eventData2);
int ShowMB06(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The test panels' close boxes hide them, as their close buttons do.
int Close06Panel(int panel, int event, void* callbackData, int eventData1, int eventData2);
int Close03Panel(int panel, int event, void* callbackData, int eventData1, int eventData2);
// Hidden06Panel and Hidden03Panel are control-shaped and bound with UI_CTRL_CB, unlike the
// panel-shaped close callbacks above them.
int Hidden06Panel(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int ShowMB03(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Hidden03Panel(int panel, int control, int event, void* callbackData, int eventData1,
                  int eventData2);
int Modbus06TestCB(int panel, int control, int event, void* callbackData, int eventData1,
                   int eventData2);
int Modbus03TestCB(int panel, int control, int event, void* callbackData, int eventData1,
                   int eventData2);
// Menu-shaped, bound through UI_MENU_CB, though listed among control callbacks.
void DownloadDsp(int menuBar, int menuItem, void* callbackData, int panel);
int CheckAppTimerCB(int panel, int control, int event, void* callbackData, int eventData1,
                    int eventData2);

// motion-profile calculator
int ProfileCalc(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
int Unitchange(int panel, int control, int event, void* callbackData, int eventData1,
               int eventData2);
int updatemaker(int panel, int control, int event, void* callbackData, int eventData1,
                int eventData2);
int ShowProfilePanel(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);
int QuitProfileCalc(int panel, int control, int event, void* callbackData, int eventData1,
                    int eventData2);
// The one panel-shaped callback of the calculator group, bound with UI_PANEL_CB.
int MVPROFILECB(int panel, int event, void* callbackData, int eventData1, int eventData2);

}  // namespace quillon
