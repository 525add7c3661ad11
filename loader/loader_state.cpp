/*
 * Defines each value shared through loader_state.h once, with its start-up value.
 */
#include "loader_state.h"

namespace orvane {

int PortNumber = 1;
int LoaderPanelHandle = 0;
int ProgressPopupHandle = 0;
int FirmwareFile = -1;
char FirmwarePath[260] = "";
int FileType = 0;
std::atomic<int> UpdateCount{0};
std::atomic<int> ProgRunning{0};

}  // namespace orvane
