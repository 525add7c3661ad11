// The check passes as the programming run calls them: settings from the main panel, log lines
// into the progress pop-up.
#include "firmware.h"
#include "loader_state.h"
#include "ui.h"

namespace {

constexpr int kAutoSectorBox = 5;
constexpr int kDeviceTypeSelect = 6;
constexpr int kSectorBoxes[8] = {22, 21, 20, 19, 18, 17, 16, 15};  // sectors A to H
constexpr int kLogBox = 2;

CheckSettings ReadSettings() {
    CheckSettings settings;
    GetCtrlVal(LoaderPanelHandle, kDeviceTypeSelect, &settings.deviceType);
    GetCtrlVal(LoaderPanelHandle, kAutoSectorBox, &settings.autoSector);
    if (settings.autoSector == 0)
        for (int k = 0; k < 8; ++k)
            GetCtrlVal(LoaderPanelHandle, kSectorBoxes[k], &settings.sectorBoxes[k]);
    return settings;
}

void AppendToLog(const char* text) { InsertTextBoxLine(ProgressPopupHandle, kLogBox, -1, text); }

}  // namespace

int CheckHexFile() { return CheckHexPass(FirmwareFile, ReadSettings(), AppendToLog); }

int CheckEhexFile() { return CheckEhexPass(FirmwareFile, ReadSettings(), AppendToLog); }
