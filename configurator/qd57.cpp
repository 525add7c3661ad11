// The configurator's main module: panel handles, the window title and tool tips, the message
// console and the callbacks of the main and communication-setup panels.
#include "qd57.h"

#include <cstring>

#include "callbacks.h"
#include "profileCalc.h"
#include "settings.h"
#include "ui/ui.h"

namespace quillon {

int MainHandle = 0;
int SetupHandle = 0;
int MB06Handle = 0;
int MB03Handle = 0;
int MenuBarHandle = 0;
int RTUPageHandle = 0;
int TCPPageHandle = 0;
int ParamPageHandle[5] = {};
int StatusPageHandle[2] = {};

namespace {

constexpr int kConsole = 2;
constexpr int kLangChineseSimplified = 0x804;

char TitleBuffer[1024] = "Quill Build ver ";
const char* const BuildVersion = "1.0.0.44";

struct ToolTip {
    int control;
    const char* chinese;
    const char* english;
};
// Set in this order.
constexpr ToolTip kToolTips[] = {
    {13, "通讯设置", "Communication Setup"},  {8, "上传数据", "Upload Data"},
    {7, "下载数据", "Download Data"},         {20, "保存至驱动器", "Save to Driver"},
    {10, "恢复出厂设置", "Reset to Default"}, {12, "保存至硬盘", "Save To Disk"},
    {11, "从硬盘读取", "Read from Disk"},     {6, "停止电机运行", "Stop"},
    {9, "运动轨迹计算器", "Motion Profile"},
};

}  // namespace

// The console keeps the newest lines only: a drive that keeps failing would otherwise fill the
// memory line by line.
constexpr int kConsoleMaxLines = 10000;

void ConsoleLine(const char* text) {
    InsertTextBoxLine(MainHandle, kConsole, 0, text);
    int lines = 0;
    GetNumTextBoxLines(MainHandle, kConsole, &lines);
    while (lines-- > kConsoleMaxLines) DeleteTextBoxLine(MainHandle, kConsole, lines);
}

void InitPanelText() {
    SetPanelAttribute(MainHandle, ATTR_MAIN_WINDOW, 1);
    std::strncat(TitleBuffer, BuildVersion, sizeof TitleBuffer - std::strlen(TitleBuffer) - 1);
    SetPanelAttribute(MainHandle, ATTR_TITLE, TitleBuffer);
    // only Simplified Chinese gets Chinese tips; the other Chinese ids keep the English ones
    bool chinese = LangId == kLangChineseSimplified;
    for (const ToolTip& t : kToolTips)
        SetCtrlToolTipAttribute(MainHandle, t.control, ATTR_TOOLTIP_TEXT,
                                chinese ? t.chinese : t.english);
}

int panelCB(int, int event, void*, int, int) {
    if (event == EVENT_GOT_FOCUS || event == EVENT_LOST_FOCUS) return 0;
    if (event == EVENT_CLOSE) {
        CloseIniFile();
        QuitUserInterface(0);
    }
    return 0;
}

int P_SetupCntCallback(int, int event, void*, int, int) {
    if (event == EVENT_GOT_FOCUS || event == EVENT_LOST_FOCUS) return 0;
    if (event == EVENT_CLOSE) HidePanel(SetupHandle);
    return 0;
}

int SetupNet(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) DisplayPanel(SetupHandle);
    return 0;
}

int ClearConsloe(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) ResetTextBox(MainHandle, kConsole, "");
    return 0;
}

int Openweb(int, int, int, void*, int, int) { return 0; }

void OpenQD57UM(int, int, void*, int) {}

void MenuShowMotion(int, int, void*, int) { DisplayPanel(ProfileHandle); }

}  // namespace quillon
