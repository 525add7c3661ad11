// Values of the loader that several of its modules share, and the ids of its panels and
// controls. They are defined once, in loader_state.cpp; the modules that own them set them,
// the others read them.
//
// Threads: the user-interface thread and one programming worker at a time. What the worker and
// the user-interface thread both touch while a run is going is std::atomic; the rest is
// written before the worker is scheduled or read only after it has been waited for.
#pragma once

#include <atomic>

namespace orvane {

// ---- panel file ----------------------------------------------------------------------------
inline constexpr const char* kLoaderPanelFile = "Orvane Loader.uir";
inline constexpr int kLoaderPanelResource = 1;
inline constexpr int kProgressPopupResource = 2;

// Main panel controls.
enum LoaderControl {
    PathDisplay = 3,
    AutoSectorBox = 5,
    DeviceTypeSelect = 6,
    PortSelect = 7,
    StopBitsSelect = 8,
    ParitySelect = 9,
    BaudSelect = 10,
    UpdateCountDisplay = 11,
    FileTypeSelect = 28,
    SlaveAddrInput = 29,
};
// Sector check boxes A to H, in sector order; together they form control array 2.
inline constexpr int kSectorBoxIds[8] = {22, 21, 20, 19, 18, 17, 16, 15};
inline constexpr int kSectorArrayId = 2;

// Progress pop-up controls.
enum ProgressControl {
    LogBox = 2,
    OkButton = 3,
    ProgressBar = 4,
};

// ---- shared values -------------------------------------------------------------------------
// COM port number of the current run (the port selector's value at connect).
extern int PortNumber;
// Handle of the loader's main panel.
extern int LoaderPanelHandle;
// Handle of the current run's progress pop-up.
extern int ProgressPopupHandle;
// The firmware file open during a run (file layer handle; negative when none is open).
extern int FirmwareFile;
// Path of the firmware file: from the properties file, replaced by the file dialog.
extern char FirmwarePath[260];
// Firmware file type of the current run: 1 = "*.ehex", any other value = "*.hex".
extern int FileType;
// Successful updates since start or the last clear (counted by the worker).
extern std::atomic<int> UpdateCount;
// Run flag: non-zero while a programming run is active; the worker goes on while it is set.
extern std::atomic<int> ProgRunning;

}  // namespace orvane
