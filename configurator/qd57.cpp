#include "callbacks.h"
#include "qd57.h"

namespace quillon {

int panelCB(int, int, void*, int, int) { return 0; }
int P_SetupCntCallback(int, int, void*, int, int) { return 0; }
int SetupNet(int, int, int, void*, int, int) { return 0; }
int ClearConsloe(int, int, int, void*, int, int) { return 0; }
int Openweb(int, int, int, void*, int, int) { return 0; }
void OpenQD57UM(int, int, void*, int) {}
void MenuShowMotion(int, int, void*, int) {}

}  // namespace quillon

namespace quillon {
int MainHandle = 0;
int SetupHandle = 0;
int MB06Handle = 0;
int MB03Handle = 0;
int MenuBarHandle = 0;
int RTUPageHandle = 0;
int TCPPageHandle = 0;
int ParamPageHandle[5] = {};
int StatusPageHandle[2] = {};
void ConsoleLine(const char* text) { InsertTextBoxLine(MainHandle, 2, 0, text); }
void InitPanelText() {}
}  // namespace quillon
