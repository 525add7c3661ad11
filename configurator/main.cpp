// Quillon, the QD57 drive configurator: start-up and the event loop.
#include <cerrno>

#include "profileCalc.h"
#include "qd57.h"
#include "ui/ui.h"

int main(int argc, char** argv) {
    using namespace quillon;
    if (InitRunTimeEngine(argc, argv, kCallbacks) == 0) return -1;
    MainHandle = LoadPanel(0, kPanelFile, 6);
    if (MainHandle < 0) {  // the user-interface layer has said why on standard error
        CloseRunTimeEngine();
        return -1;
    }
    SetupHandle = LoadPanel(0, kPanelFile, 5);
    // the test panels are children of the main panel
    MB06Handle = LoadPanel(MainHandle, kPanelFile, 3);
    MB03Handle = LoadPanel(MainHandle, kPanelFile, 2);
    InitProfilePanel();
    GetPanelHandleFromTabPage(SetupHandle, 2, 0, &RTUPageHandle);
    GetPanelHandleFromTabPage(SetupHandle, 2, 1, &TCPPageHandle);
    for (int i = 0; i < 5; ++i) GetPanelHandleFromTabPage(MainHandle, 14, i, &ParamPageHandle[i]);
    for (int i = 0; i < 2; ++i) GetPanelHandleFromTabPage(MainHandle, 15, i, &StatusPageHandle[i]);
    MenuBarHandle = GetPanelMenuBar(MainHandle);
    LoadIniFile();
    InitPanelText();
    DisplayPanel(MainHandle);
    errno = 0;
    RunUserInterface();
    DiscardPanel(MainHandle);
    CloseRunTimeEngine();
    return 0;
}
