#include "bootloader.h"

#include <cstring>

#include "Modbus.h"
#include "firmware.h"
#include "loader_state.h"
#include "rs232/rs232.h"
#include "ui/ui.h"
#include "utility/utility.h"

namespace orvane {

unsigned char RecordFrame[kMaxRecordFrame];

namespace {

constexpr int kRegEnterBoot = 92;
constexpr double kReplyTimeout = 1.0;
constexpr double kEraseTimeout = 20.0;
constexpr double kEraseSettle = 0.2;
constexpr double kRecordPause = 0.002;
constexpr int kRecordTypeEof = 0x01;

int BaudRate = 0;
int Parity = 0;
int StopBits = 1;
int SlaveAddr = 1;
int ComOpenResult = 0;
int HandshakeResult = 0;
unsigned char EraseCmd = 0;
unsigned char ReplyBuf[100];
int ReplyCount = 0;
int ProgramDone = 0;

// One programming pass over the records that the check pass accepted (CheckedRecords); the
// file is not read again.
int ProgramPass(const char* startText) {
    RecordCount = 0;
    ProgramDone = 0;
    AppendLog(startText);
    SetComTime(PortNumber, kReplyTimeout);
    std::size_t next = 0;
    while (!ProgramDone) {
        if (next >= CheckedRecords.size()) {  // no end-of-file record: the end of the records
            ProgramDone = 1;
            break;
        }
        next = LoadCheckedRecord(next);
        int n = RecordBytes[0];
        int frameLength = BuildRecordFrame();
        FlushInQ(PortNumber);  // a byte left over from an earlier reply is no status of this one
        ComWrt(PortNumber, RecordFrame, frameLength);
        ReplyCount = ComRd(PortNumber, ReplyBuf, n + 5);
        // The end-of-file record is judged like the others: without its reply the drive may
        // not have taken the last records, and success would be claimed for a frame never sent.
        if (ReplyCount != n + 5) {
            AppendLog("Echo fail");
            return -1;
        }
        if (ReplyBuf[n + 4] != 0) {
            AppendLog("Flash program fail!");
            return -2;
        }
        if (RecordBytes[3] == kRecordTypeEof) {
            ProgramDone = 1;
        } else {
            ++RecordCount;
            if (RecordTotal > 0)
                SetCtrlVal(ProgressPopupHandle, ProgressBar, 100.0 * RecordCount / RecordTotal);
        }
        Delay(kRecordPause);
    }
    return 0;
}

}  // namespace

void AppendLog(const char* text) { InsertTextBoxLine(ProgressPopupHandle, LogBox, -1, text); }

void ClearReplyBuf() { std::memset(ReplyBuf, 0, sizeof ReplyBuf); }

int BuildRecordFrame() {
    int n = RecordBytes[0];
    RecordFrame[0] = static_cast<unsigned char>(n / 2);
    RecordFrame[1] = static_cast<unsigned char>(RecordBytes[1]);
    RecordFrame[2] = static_cast<unsigned char>(RecordBytes[2]);
    RecordFrame[3] = static_cast<unsigned char>(RecordBytes[3]);
    for (int i = 0; i < n; ++i) RecordFrame[4 + i] = static_cast<unsigned char>(RecordBytes[4 + i]);
    return n + 4;
}

int ConnectDrive() {
    AppendLog("连接至驱动器");
    GetCtrlVal(LoaderPanelHandle, PortSelect, &PortNumber);
    GetCtrlVal(LoaderPanelHandle, BaudSelect, &BaudRate);
    GetCtrlVal(LoaderPanelHandle, ParitySelect, &Parity);
    GetCtrlVal(LoaderPanelHandle, StopBitsSelect, &StopBits);
    GetCtrlVal(LoaderPanelHandle, SlaveAddrInput, &SlaveAddr);

    ComOpenResult = OpenComConfig(PortNumber, "", BaudRate, Parity, 8, StopBits, 512, 512);
    if (ComOpenResult != 0) {
        AppendLog(GetRS232ErrorString(ComOpenResult));
        AppendLog("请检查端口设置！");
        return -1;
    }
    SetComTime(PortNumber, kReplyTimeout);
    FlushInQ(PortNumber);
    FlushOutQ(PortNumber);

    HandshakeResult = ModbusWriteReg(SlaveAddr, kRegEnterBoot, 1);
    switch (HandshakeResult) {
        case MB_OK:
            ClearReplyBuf();
            AppendLog("连接成功！");
            return 0;
        case MB_NO_REPLY: AppendLog("连接失败，无响应!"); return -1;
        default: AppendLog("连接失败，不识别的驱动器!"); return -1;
    }
}

int EraseSectors() {
    EraseCmd = static_cast<unsigned char>(SectorMask & 0xFF);
    FlushInQ(PortNumber);  // only the drive's answer to this byte may count as its reply
    ComWrt(PortNumber, &EraseCmd, 1);
    SetComTime(PortNumber, kEraseTimeout);
    ReplyCount = ComRd(PortNumber, ReplyBuf, 2);
    if (ReplyCount != 2) {
        AppendLog("擦除超时！");
        return ERASE_TIMEOUT;
    }
    if (ReplyBuf[1] != 0) {
        AppendLog("擦除失败！");
        return ERASE_REFUSED;
    }
    AppendLog("擦除完成！");
    Delay(kEraseSettle);
    return ERASE_DONE;
}

int ProgramHexFile() { return ProgramPass("开始更新，请不要关闭电源!"); }

int ProgramEhexFile() { return ProgramPass("开始更新，请勿关闭电源！"); }

}  // namespace orvane
