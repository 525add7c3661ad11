// Values of the loader that several of its modules share. They are defined once, in
// loader_state.cpp; the modules that own them set them, the others read them.
#pragma once

// COM port number of the current run (the port selector's value at connect).
extern int PortNumber;
// Handle of the loader's main panel.
extern int LoaderPanelHandle;
// Handle of the current run's progress pop-up.
extern int ProgressPopupHandle;
// The firmware file open during a run (file layer handle; negative when none is open).
extern int FirmwareFile;
