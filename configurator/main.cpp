// Quillon, the QD57 drive configurator: start-up and the event loop.
#include <cerrno>
#include <iterator>

#include "profileCalc.h"
#include "qd57.h"
#include "ui/ui.h"

namespace {

// panel resources of the panel file
constexpr int kMainPanelResource = 6;
constexpr int kSetupPanelResource = 5;
constexpr int kMb06PanelResource = 3;  // write-register test, a child of the main panel
constexpr int kMb03PanelResource = 2;  // read-registers test, a child of the main panel
// tab controls and their pages
constexpr int kSetupLinkTabs = 2;   // page 0 RTU, page 1 TCP
constexpr int kMainParamTabs = 14;  // parameter pages P0 to P4
constexpr int kMainStatusTabs = 15;

}  // namespace

int main(int argc, char** argv) {
    using namespace quillon;
    if (InitRunTimeEngine(argc, argv, kCallbacks) == 0) return -1;
    MainHandle = LoadPanel(0, kPanelFile, kMainPanelResource);
    if (MainHandle < 0) {  // the user-interface layer has said why on standard error
        CloseRunTimeEngine();
        return -1;
    }
    SetupHandle = LoadPanel(0, kPanelFile, kSetupPanelResource);
    // the test panels are children of the main panel
    MB06Handle = LoadPanel(MainHandle, kPanelFile, kMb06PanelResource);
    MB03Handle = LoadPanel(MainHandle, kPanelFile, kMb03PanelResource);
    InitProfilePanel();
    GetPanelHandleFromTabPage(SetupHandle, kSetupLinkTabs, 0, &RTUPageHandle);
    GetPanelHandleFromTabPage(SetupHandle, kSetupLinkTabs, 1, &TCPPageHandle);
    for (int i = 0; i < static_cast<int>(std::size(ParamPageHandle)); ++i)
        GetPanelHandleFromTabPage(MainHandle, kMainParamTabs, i, &ParamPageHandle[i]);
    for (int i = 0; i < static_cast<int>(std::size(StatusPageHandle)); ++i)
        GetPanelHandleFromTabPage(MainHandle, kMainStatusTabs, i, &StatusPageHandle[i]);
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
