// The Modbus link: the two connect toggles of the setup panel, the link state and the steps
// that every request shares.
#include "link.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "callbacks.h"
#include "files/paths.h"
#include "qd57.h"
#include "rs232/line_quiet.h"
#include "rs232/rs232.h"
#include "ui/ui.h"
#include "utility/utility.h"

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
        case 1: return 'O';
        case 2: return 'E';
        default: return 'N';
    }
}

// The COM number goes through the platform's port mapping.
std::string RtuDevice(int port) { return qd57::ComPortDevice(port); }

int ReadInt(int panel, int control) {
    int v = 0;
    GetCtrlVal(panel, control, &v);
    return v;
}

using Clock = std::chrono::steady_clock;

// What the link needs to know of its line to let it fall silent before each request.
struct LineState {
    bool rtu = false;
    double charSeconds = 0.0;      // one character on the RTU line
    double responseTimeout = 0.0;  // seconds, as the context has it
    bool recovering = false;       // the last request failed
    Clock::time_point failedAt{};
    Clock::time_point lastExchange{};  // when the last request's reply was read (or given up)
};
LineState Line;

// Longest RTU frame: whatever is left of a broken frame has arrived within its time.
constexpr int kRtuMaxFrame = 256;
// The RTU inter-frame silence: 3.5 characters, and no less than the fixed 1.75 ms that Modbus
// RTU sets above 19 200 baud.
constexpr double kRtuSilentChars = 3.5;
constexpr double kRtuMinSilence = 0.00175;
// After a failed request the line must stay silent this many response time-outs: a reply late
// by twice the time-out still falls within the wait, not into the next request's.
constexpr double kAfterFailureTimeouts = 1.5;
// The setup page's longest response time-out: beyond it a silent drive would freeze the window
// for as long as the settings file says.
constexpr int kMaxTimeoutMs = 60000;

double CharSeconds(int baud, char parity, int stopBits) {
    if (baud <= 0) return 0.0;
    const int bits = 1 + 8 + (parity == 'N' ? 0 : 1) + (stopBits == 2 ? 2 : 1);
    return static_cast<double>(bits) / baud;
}

// libmodbus leaves a refused setting in force silently; the console says which value is used.
void SetTimeoutFromRtuPage() {
    int ms = ReadInt(RTUPageHandle, kRtuTimeout);
    if (ms > kMaxTimeoutMs) {
        char line[128];
        std::snprintf(line, sizeof line, "Response timeout of %d ms too long, using %d ms", ms,
                      kMaxTimeoutMs);
        ConsoleLine(line);
        ms = kMaxTimeoutMs;
    }
    const ResponseTimeout t = SplitTimeout(ms);
    const bool set = ms > 0 && modbus_set_response_timeout(ModbusCtx, t.sec, t.usec) == 0;
    uint32_t sec = 0;
    uint32_t usec = 0;
    modbus_get_response_timeout(ModbusCtx, &sec, &usec);
    Line.responseTimeout = sec + usec / 1e6;
    if (!set) {
        char line[128];
        std::snprintf(line, sizeof line, "Response timeout of %d ms not accepted, using %.0f ms",
                      ms, Line.responseTimeout * 1000.0);
        ConsoleLine(line);
    }
}

void StartLine(bool rtu, double charSeconds) {
    Line = LineState{};
    Line.rtu = rtu;
    Line.charSeconds = charSeconds;
}

bool IsExceptionReply(int err) { return err >= EMBXILFUN && err <= EMBXGTAR; }

// A reply that arrives after its time-out, a reply sent twice or the rest of a broken one must
// not be taken for the next request's: before each request the line has to fall silent (for a
// frame gap, or after a failed request for longer than a late reply takes), and everything it
// carried is thrown away.
void BeforeRequest() {
    const double gap =
        Line.rtu ? std::max(kRtuSilentChars * Line.charSeconds, kRtuMinSilence) : 0.0;
    double quiet = gap;
    // The line has been silent since the last exchange unless something is waiting on it now
    // (the wait reads that first): a pause between requests counts towards the silence.
    const double idle = std::chrono::duration<double>(Clock::now() - Line.lastExchange).count();
    double first = std::max(0.0, gap - idle);
    if (Line.recovering) {
        quiet += kAfterFailureTimeouts * Line.responseTimeout;
        const double since = std::chrono::duration<double>(Clock::now() - Line.failedAt).count();
        first = std::max(gap, quiet - since);
        Line.recovering = false;
    }
    if (quiet > 0) {
        const double frames = Line.rtu ? 2 * kRtuMaxFrame * Line.charSeconds : 0.0;
        qd57::DiscardUntilQuiet(modbus_get_socket(ModbusCtx), first, quiet, 3 * quiet + frames);
    }
    modbus_flush(ModbusCtx);
}

int AfterRequest(int rc) {
    Line.lastExchange = Clock::now();
    if (rc != -1) return rc;
    const int err = errno;
    // Refused by the library before anything was sent, or an exception: the drive's whole
    // answer. After anything else the reply to this request may still be on its way.
    if (err != EMBMDATA && !IsExceptionReply(err)) {
        Line.recovering = true;
        Line.failedAt = Clock::now();
    }
    errno = err;
    return rc;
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

// The RTU device's lock, taken before libmodbus opens and configures the device.
int RtuLock = -1;

void UnlockRtu() {
    if (RtuLock >= 0) ComUnlockDevice(RtuLock);
    RtuLock = -1;
}

void CloseLink(const char* message) {
    LinkOpen = 0;
    modbus_close(ModbusCtx);
    UnlockRtu();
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
    // (It gives no context for 0, which is the context failure below.)
    if (RtuBaudRate != 0 && !IsKnownBaudRate(RtuBaudRate)) {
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
    StartLine(true, CharSeconds(RtuBaudRate, parity, stopBits));
    SetTimeoutFromRtuPage();
    RefreshSlave();
    // libmodbus's exclusive open means nothing to a tty: the port is held like the loader
    // holds its own, so that neither program can write into the other's exchanges. The lock
    // comes first: modbus_connect sets the line, which must not happen to another's port.
    RtuLock = ComLockDevice(device.c_str());
    const bool connected = RtuLock >= 0 && modbus_connect(ModbusCtx) != -1;
    if (!connected || ComExcludeDevice(RtuLock) != RS232_OK) {
        ConsoleLine("Connection failed: COM port setup failed.");
        SetCtrlVal(RTUPageHandle, kRtuToggle, 0);
        if (connected) modbus_close(ModbusCtx);
        UnlockRtu();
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
    StartLine(false, 0.0);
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

int LinkReadRegisters(int address, int count, std::uint16_t* dest) {
    BeforeRequest();
    return AfterRequest(modbus_read_registers(ModbusCtx, address, count, dest));
}

int LinkWriteRegister(int address, std::uint16_t value) {
    BeforeRequest();
    return AfterRequest(modbus_write_register(ModbusCtx, address, value));
}

}  // namespace quillon
