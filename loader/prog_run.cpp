#include "prog_run.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "bootloader.h"
#include "files/filelayer.h"
#include "firmware.h"
#include "loader_state.h"
#include "rs232/rs232.h"
#include "ui/ui.h"
#include "utility/utility.h"

namespace orvane {

std::atomic<int> ProgState{RUN_START};

namespace {

constexpr double kConnectFailPause = 0.8;
// The end state repeats until the run is stopped; a short sleep keeps it off the processor.
constexpr auto kEndStatePoll = std::chrono::milliseconds(10);

int ProgThreadId = 0;
int CheckResult = 0;
int ProgramResult = 0;
// Set while a stop waits for the worker; a second stop event then does nothing.
bool StopWaiting = false;
// Set from a successful start until the worker has been waited for and released.
bool WorkerScheduled = false;
// Orders a stop against the worker's step into the erase: a stop either comes before the
// erase begins, or is refused for the rest of the pass.
std::mutex StopLock;
// Set once the refusal of a stop has been logged in this run.
bool RefusalLogged = false;

void RefuseStart(const char* what, int code) {
    char message[160];
    std::snprintf(message, sizeof message, "%s（错误 %d）", what, code);
    MessagePopup("无法开始更新！", message);
}

int OpenFirmware(const char* path) {
    return CVI_OpenFile(path, VAL_READ_ONLY, VAL_OPEN_AS_IS,
                        FileType == 1 ? VAL_BINARY : VAL_ASCII);
}

// Ends the firmware file's part in the run: the file is closed and the records kept from it
// are let go.
void CloseFirmware() {
    if (FirmwareFile >= 0) CVI_CloseFile(FirmwareFile);
    FirmwareFile = -1;
    ReleaseCheckedRecords();
}

// One step of the worker; returns the next state.
int RunStep(int state) {
    const int popup = ProgressPopupHandle;
    switch (state) {
        case RUN_START: return RUN_CONNECT;
        case RUN_CONNECT:
            SetCtrlAttribute(popup, OkButton, ATTR_DIMMED, 0);
            if (ConnectDrive() == 0) {
                SetCtrlAttribute(popup, ProgressBar, ATTR_VISIBLE, 1);
                return RUN_CHECK_FILE;
            }
            Delay(kConnectFailPause);
            return RUN_END;
        case RUN_CHECK_FILE:
            FirmwareFile = OpenFirmware(FirmwarePath);
            if (FirmwareFile < 0) {
                AppendLog("程序文件未发现!");
                return RUN_END;
            }
            CheckResult = FileType == 1 ? CheckEhexFile() : CheckHexFile();
            if (CheckResult == 1) {
                AppendLog("擦除Flash...");
                return RUN_ERASE;
            }
            AppendLog("程序文件校验出错！");
            CloseFirmware();
            return RUN_END;
        case RUN_ERASE:
            SetCtrlAttribute(popup, OkButton, ATTR_DIMMED, 1);
            if (EraseSectors() == ERASE_DONE) {
                SetCtrlAttribute(popup, ProgressBar, ATTR_VISIBLE, 1);
                return RUN_PROGRAM;
            }
            CloseFirmware();
            return RUN_END;
        case RUN_PROGRAM:
            ProgramResult = FileType == 1 ? ProgramEhexFile() : ProgramHexFile();
            if (ProgramResult == 0) {
                int count = ++UpdateCount;
                SetCtrlAttribute(LoaderPanelHandle, UpdateCountDisplay, ATTR_CTRL_VAL, count);
                AppendLog("更新成功！请掉电后再重新上电！");
            }
            CloseFirmware();
            return RUN_END;
        default:  // RUN_END
            SetCtrlAttribute(popup, OkButton, ATTR_DIMMED, 0);
            SetCtrlVal(popup, ProgressBar, 0.0);
            SetCtrlAttribute(popup, ProgressBar, ATTR_VISIBLE, 0);
            std::this_thread::sleep_for(kEndStatePoll);
            return RUN_END;
    }
}

// Waits for the worker, processing events meanwhile, releases it and closes the run's port.
void JoinWorker() {
    if (!WorkerScheduled) return;
    CmtWaitForThreadPoolFunctionCompletion(DEFAULT_THREAD_POOL_HANDLE, ProgThreadId,
                                           OPT_TP_PROCESS_EVENTS_WHILE_WAITING);
    CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, ProgThreadId);
    WorkerScheduled = false;
    CloseCom(PortNumber);
}

// Clears the run flag unless the worker has begun to erase or program: flashing cannot be
// stopped halfway, and the pop-up must stay to show its outcome.
bool TakeStop() {
    std::lock_guard<std::mutex> g(StopLock);
    const int state = ProgState;
    if (ProgRunning != 0 && (state == RUN_ERASE || state == RUN_PROGRAM)) return false;
    ProgRunning = 0;
    return true;
}

void StopRun() {
    if (StopWaiting) return;
    if (!TakeStop()) {
        if (!RefusalLogged) AppendLog("正在更新，请等待更新结束后按OK关闭！");
        RefusalLogged = true;
        return;
    }
    StopWaiting = true;
    JoinWorker();
    ResetTextBox(ProgressPopupHandle, LogBox, "");
    RemovePopup(0);
    DiscardPanel(ProgressPopupHandle);
    StopWaiting = false;
}

}  // namespace

int ProgCB(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event != EVENT_COMMIT || ProgRunning != 0) return 0;
    int typeRead = GetCtrlVal(LoaderPanelHandle, FileTypeSelect, &FileType);
    if (typeRead < 0) {
        RefuseStart("文件类型无法读取。", typeRead);
        return 0;
    }

    int probe = OpenFirmware(FirmwarePath);
    if (probe < 0) {
        MessagePopup("程序文件未发现！", "请选择程序文件！");
        return 0;
    }
    // A path too short to have an extension is left to the check pass to judge.
    std::size_t length = std::strlen(FirmwarePath);
    bool refused = false;
    if (length >= 4) {
        char c = FirmwarePath[length - 4];
        refused = FileType == 1 ? c == '.' : c == 'e';
    }
    // A file larger than the chosen device takes is refused before the drive is touched.
    int deviceType = 2;
    GetCtrlVal(LoaderPanelHandle, DeviceTypeSelect, &deviceType);
    const bool fits = FirmwareFileFits(probe, deviceType);
    CVI_CloseFile(probe);
    if (refused) {
        MessagePopup("文件类型错误！", "文件类型错误！");
        return 0;
    }
    if (!fits) {
        MessagePopup("程序文件过大！", "程序文件超出所选器件类型的容量！");
        return 0;
    }

    // Nothing starts unless the pop-up is up and the worker runs; each failure says so.
    ProgressPopupHandle = LoadPanel(0, kLoaderPanelFile, kProgressPopupResource);
    if (ProgressPopupHandle < 0) {
        RefuseStart("进度窗口无法载入。", ProgressPopupHandle);
        return 0;
    }
    int hidden = SetCtrlAttribute(ProgressPopupHandle, ProgressBar, ATTR_VISIBLE, 0);
    if (hidden < 0) {
        DiscardPanel(ProgressPopupHandle);
        RefuseStart("进度窗口缺少进度条。", hidden);
        return 0;
    }
    int installed = InstallPopup(ProgressPopupHandle);
    if (installed < 0) {
        DiscardPanel(ProgressPopupHandle);
        RefuseStart("进度窗口无法显示。", installed);
        return 0;
    }
    ProgRunning = 1;
    ProgState = RUN_START;
    RefusalLogged = false;
    int scheduled = CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, ProgThread, nullptr,
                                                  &ProgThreadId);
    if (scheduled < 0) {
        ProgRunning = 0;
        RemovePopup(0);
        DiscardPanel(ProgressPopupHandle);
        RefuseStart("更新线程无法启动。", scheduled);
        return 0;
    }
    WorkerScheduled = true;
    return 0;
}

int ProgThread(void* data) {
    for (int state = ProgState;;) {
        {
            std::lock_guard<std::mutex> g(StopLock);
            if (ProgRunning == 0) break;
            ProgState = state;
        }
        state = RunStep(state);
    }
    CloseFirmware();  // stopped between the check and the end of programming
    return 0;
}

void EndRunAtExit() {
    ProgRunning = 0;
    JoinWorker();
}

int panelprgCB(int panel, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == EVENT_CLOSE) StopRun();
    return 0;
}

int progOK(int panel, int control, int event, void* callbackData, int eventData1, int eventData2) {
    if (event == EVENT_COMMIT) StopRun();
    return 0;
}

}  // namespace orvane
