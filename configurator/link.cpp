// The Modbus link: the two connect toggles of the setup panel, the link state and the steps
// that every request shares.
#include "link.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "callbacks.h"
#include "files/paths.h"
#include "qd57.h"
#include "ui.h"

namespace quillon {

modbus_t* ModbusCtx = nullptr;
int LinkOpen = 0;
int SlaveId = 0;
int ModbusResult = 0;
int RtuComNumber = 0;
int RtuBaudRate = 38400;
char TcpAddress[20] = "";
int TcpPort = 0;

namespace {

// RTU page controls
constexpr int kRtuCom = 2;
constexpr int kRtuStopBits = 3;
constexpr int kRtuParity = 4;
constexpr int kRtuBaud = 5;
constexpr int kRtuToggle = 6;
constexpr int kRtuTimeout = 7;
// TCP page controls
constexpr int kTcpAddress = 2;
constexpr int kTcpPort = 3;
constexpr int kTcpToggle = 4;
// main panel
constexpr int kSlaveAddress = 17;

// The rates libmodbus 3.1 maps onto a line speed (2000000 is not among them).
constexpr std::array kBaudRates = {110,     300,     600,     1200,    2400,    4800,
                                   9600,    19200,   38400,   57600,   115200,  230400,
                                   460800,  500000,  576000,  921600,  1000000, 1152000,
                                   1500000, 2500000, 3000000, 3500000, 4000000};

char ParityChar(int parity) {
    switch (parity) {
        case 1:
            return 'O';
        case 2:
            return 'E';
        default:
            return 'N';
    }
}

// On Windows libmodbus opens the names Windows knows; elsewhere the COM number goes through
// the platform's port mapping.
std::string RtuDevice(int port) {
#ifdef _WIN32
    return WindowsComName(port);
#else
    return qd57::ComPortDevice(port);
#endif
}

int ReadInt(int panel, int control) {
    int v = 0;
    GetCtrlVal(panel, control, &v);
    return v;
}

void SetTimeoutFromRtuPage() {
    ResponseTimeout t = SplitTimeout(ReadInt(RTUPageHandle, kRtuTimeout));
    modbus_set_response_timeout(ModbusCtx, t.sec, t.usec);
}

void FreeContext() {
    modbus_free(ModbusCtx);
    ModbusCtx = nullptr;
}

// The context is connected: the link is up and the setup panel goes out of the way.
int LinkUp(const char* message) {
    LinkOpen = 1;
    ConsoleLine(message);
    HidePanel(SetupHandle);
    return 0;
}

void CloseLink(const char* message) {
    LinkOpen = 0;
    modbus_close(ModbusCtx);
    FreeContext();
    ConsoleLine(message);
}

int OpenRtu() {
    RtuComNumber = ReadInt(RTUPageHandle, kRtuCom);
    RtuBaudRate = ReadInt(RTUPageHandle, kRtuBaud);
    int stopBits = ReadInt(RTUPageHandle, kRtuStopBits);
    char parity = ParityChar(ReadInt(RTUPageHandle, kRtuParity));
    std::string device = RtuDevice(RtuComNumber);

    // libmodbus would open the port at 9600 without a word: treat the rate as a failed setup.
    if (!IsKnownBaudRate(RtuBaudRate)) {
        ConsoleLine("Connection failed: COM port setup failed.");
        SetCtrlVal(RTUPageHandle, kRtuToggle, 0);
        return -2;
    }

    ModbusCtx = modbus_new_rtu(device.c_str(), RtuBaudRate, parity, 8, stopBits);
    if (ModbusCtx == nullptr) {
        ConsoleLine("Unable to create the libmodbus context");
        SetCtrlVal(RTUPageHandle, kRtuToggle, 0);
        return -1;
    }
    modbus_set_debug(ModbusCtx, 1);
    SetTimeoutFromRtuPage();
    RefreshSlave();
    if (modbus_connect(ModbusCtx) == -1) {
        ConsoleLine("Connection failed: COM port setup failed.");
        SetCtrlVal(RTUPageHandle, kRtuToggle, 0);
        FreeContext();
        return -2;
    }
    return LinkUp("ModBus/RTU Open");
}

int OpenTcp() {
    GetCtrlVal(TCPPageHandle, kTcpAddress, TcpAddress);
    TcpPort = ReadInt(TCPPageHandle, kTcpPort);
    ModbusCtx = modbus_new_tcp(TcpAddress, TcpPort);
    if (ModbusCtx == nullptr) {
        ConsoleLine("Unable to create the libmodbus context");
        SetCtrlVal(TCPPageHandle, kTcpToggle, 0);
        return -1;
    }
    SetTimeoutFromRtuPage();
    RefreshSlave();
    if (modbus_connect(ModbusCtx) == -1) {
        SetCtrlVal(TCPPageHandle, kTcpToggle, 0);
        ConsoleLine("Connection failed: TCP/IP setup failed.");
        FreeContext();
        return -2;
    }
    return LinkUp("ModBus/TCP Open");
}

}  // namespace

std::string WindowsComName(int port) {
    std::string digits = std::to_string(port);
    return port < 10 ? "COM" + digits : "\\\\.\\COM" + digits;
}

ResponseTimeout SplitTimeout(int ms) {
    // 64 bits: a timeout of more than 35 minutes would overflow the microseconds in 32
    long long us = static_cast<long long>(ms) * 1000;
    long long sec = us / 1000000;
    return ResponseTimeout{static_cast<uint32_t>(sec), static_cast<uint32_t>(us - 1000000 * sec)};
}

bool IsKnownBaudRate(int baud) {
    return std::find(kBaudRates.begin(), kBaudRates.end(), baud) != kBaudRates.end();
}

// A commit on either toggle acts on the link state, not on the toggle's value: it opens a
// link of its own transport, or closes whichever link is open.
int ModbusRTUCnt(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (LinkOpen != 0) {
        CloseLink("ModBus/RTU Close");
        return 0;
    }
    return OpenRtu();
}

int MBTCPConnect(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    if (LinkOpen != 0) {
        CloseLink("ModBus/TCP Close");
        return 0;
    }
    return OpenTcp();
}

void RefreshSlave() {
    GetCtrlVal(MainHandle, kSlaveAddress, &SlaveId);
    modbus_set_slave(ModbusCtx, SlaveId);
}

void ReportModbusError() { ConsoleLine(modbus_strerror(errno)); }

}  // namespace quillon
