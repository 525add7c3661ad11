#include "loader_state.h"

int PortNumber = 1;
int LoaderPanelHandle = 0;
int ProgressPopupHandle = 0;
int FirmwareFile = -1;
