// The check passes as the programming run calls them: settings from the main panel, log lines
// into the progress pop-up.
#include "bootloader.h"
#include "firmware.h"
#include "loader_state.h"
#include "ui/ui.h"

namespace orvane {

namespace {

CheckSettings ReadSettings() {
    CheckSettings settings;
    GetCtrlVal(LoaderPanelHandle, DeviceTypeSelect, &settings.deviceType);
    GetCtrlVal(LoaderPanelHandle, AutoSectorBox, &settings.autoSector);
    if (settings.autoSector == 0)
        for (int k = 0; k < 8; ++k)
            GetCtrlVal(LoaderPanelHandle, kSectorBoxIds[k], &settings.sectorBoxes[k]);
    return settings;
}

}  // namespace

int CheckHexFile() { return CheckHexPass(FirmwareFile, ReadSettings(), AppendLog); }

int CheckEhexFile() { return CheckEhexPass(FirmwareFile, ReadSettings(), AppendLog); }

}  // namespace orvane
