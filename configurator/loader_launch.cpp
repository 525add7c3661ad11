// Starting the firmware loader and watching it until it has ended.
#include "callbacks.h"
#include "qd57.h"
#include "utility/utility.h"

namespace quillon {

namespace {
constexpr int kWatchTimer = 19;  // main panel
constexpr int kLoaderItem = 5;   // main menu bar
}  // namespace

// relative to the working directory, not to the program's own folder
char LoaderExePath[260] = "DSP/Orvane Loader.exe";
int LoaderHandle = 0;

void DownloadDsp(int, int, void*, int) {
    if (LaunchExecutableEx(LoaderExePath, 1, &LoaderHandle) != 0) {
        MessagePopup("ERROR", "Failed to launch executable!");
        return;
    }
    SetCtrlAttribute(MainHandle, kWatchTimer, ATTR_ENABLED, 1);
    // one loader at a time: the item stays dimmed until the watch sees it end
    SetMenuBarAttribute(MenuBarHandle, kLoaderItem, ATTR_DIMMED, 1);
}

int CheckAppTimerCB(int, int, int event, void*, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    if (ExecutableHasTerminated(LoaderHandle) == 0) return 0;
    SetCtrlAttribute(MainHandle, kWatchTimer, ATTR_ENABLED, 0);
    SetMenuBarAttribute(MenuBarHandle, kLoaderItem, ATTR_DIMMED, 0);
    RetireExecutableHandle(LoaderHandle);
    return 0;
}

}  // namespace quillon
