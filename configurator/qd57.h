// The configurator's main module: panel handles, the message console and the start-up hooks.
#pragma once

#include "callbacks.h"
#include "profileCalc.h"
#include "ui/ui.h"

namespace quillon {

inline constexpr const char* kPanelFile = "QD57.uir";

extern int MainHandle;
extern int SetupHandle;
extern int MB06Handle;
extern int MB03Handle;
extern int MenuBarHandle;
extern int RTUPageHandle;
extern int TCPPageHandle;
extern int ParamPageHandle[5];
extern int StatusPageHandle[2];

extern const CallbackEntry kCallbacks[];

// Inserts text as the top line of the message console.
void ConsoleLine(const char* text);
// Switches automatic polling off (and says so) so that the next poll does not overwrite the
// image just loaded from a file.
void HoldLoadedImage();
void InitPanelText();

// hooks into the settings and calculator modules
int LoadIniFile();
void CloseIniFile();
// InitProfilePanel: profileCalc.h

}  // namespace quillon
