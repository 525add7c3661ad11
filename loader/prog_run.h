// A programming run: the programming button's probe of the firmware file, the worker that
// connects, checks, erases and programs, and the stop from the progress pop-up.
#pragma once

#include <atomic>

namespace orvane {

enum RunState {
    RUN_START = 0,
    RUN_CONNECT = 1,
    RUN_CHECK_FILE = 2,
    RUN_ERASE = 3,
    RUN_PROGRAM = 4,
    RUN_END = 5,
};

// The worker's current state: set by ProgCB before the worker starts, then by the worker only.
extern std::atomic<int> ProgState;

int ProgCB(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int ProgThread(void* data);
// At the end of the program: clears the run flag and waits for a worker that is still going
// (it ends after its current step), so that no thread outlives the program's end.
void EndRunAtExit();

int panelprgCB(int panel, int event, void* callbackData, int eventData1, int eventData2);
int progOK(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

}  // namespace orvane
