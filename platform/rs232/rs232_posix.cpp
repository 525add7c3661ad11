// The serial layer over termios: raw mode, exclusive opens, waits with poll().
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "files/paths.h"
#include "rs232.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDefaultTimeout = 5.0;
constexpr double kLongestTimeout = 1e6;  // keeps deadline arithmetic in range

struct Port {
    int fd = -1;
    std::atomic<double> timeout{kDefaultTimeout};
    ~Port() {
        if (fd >= 0) {
            // The exclusive mode belongs to the tty, not to this descriptor: it would outlast
            // the close and refuse the next program's open.
            ioctl(fd, TIOCNXCL);
            ::close(fd);  // also drops the flock
        }
    }
};

std::mutex tableLock;
// A null entry is a port being opened: its number is taken, it cannot be used yet.
std::map<int, std::shared_ptr<Port>> ports;

std::shared_ptr<Port> Lookup(int port) {
    std::lock_guard<std::mutex> g(tableLock);
    auto it = ports.find(port);
    return it == ports.end() ? nullptr : it->second;
}

struct BaudEntry {
    long rate;
    speed_t speed;
};
constexpr BaudEntry kBaudRates[] = {
    {50, B50},           {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},         {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600},     {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

bool SpeedOf(long rate, speed_t* speed) {
    for (const BaudEntry& e : kBaudRates) {
        if (e.rate == rate) {
            *speed = e.speed;
            return true;
        }
    }
    return false;
}

int OpenErrorCode(int err) {
    switch (err) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR: return RS232_ERR_NO_DEVICE;
        case EACCES:
        case EPERM:
        case EROFS: return RS232_ERR_PERMISSION;
        case EBUSY: return RS232_ERR_BUSY;
        default: return RS232_ERR_IO;
    }
}

int Configure(int fd, speed_t speed, int parity, int dataBits, int stopBits) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return errno == ENOTTY ? RS232_ERR_NOT_SERIAL : RS232_ERR_IO;
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[dataBits - 5];
    if (parity != 0) t.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
    if (stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return RS232_ERR_BAD_BAUD;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return errno == EINVAL ? RS232_ERR_BAD_BAUD : RS232_ERR_IO;

    // tcsetattr succeeds when any part of the request was applied: read back the speed. (Data
    // bits and parity are not compared: a pseudo-terminal always reports 8 bits, no parity.)
    termios now{};
    if (tcgetattr(fd, &now) != 0) return RS232_ERR_IO;
    if (cfgetospeed(&now) != speed || cfgetispeed(&now) != speed) return RS232_ERR_BAD_BAUD;
    return RS232_OK;
}

// flock keeps out every program that locks too; TIOCEXCL refuses other opens of the tty
// (except by root, which the flock still keeps out).
int LockDevice(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return RS232_OK;
    return errno == EWOULDBLOCK ? RS232_ERR_BUSY : RS232_ERR_IO;
}

// Opens the device and takes its lock, touching none of its settings: a descriptor >= 0 or a
// negative code. A device that another holder has is refused before its line is changed.
int OpenLocked(const char* device) {
    int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenErrorCode(errno);
    int r = LockDevice(fd);
    if (r != RS232_OK) {
        ::close(fd);
        return r;
    }
    return fd;
}

// Opens, locks and then configures the device; a descriptor >= 0 or a negative code.
int OpenDevice(const std::string& device, speed_t speed, int parity, int dataBits, int stopBits) {
    int fd = OpenLocked(device.c_str());
    if (fd < 0) return fd;
    int r = Configure(fd, speed, parity, dataBits, stopBits);
    if (r == RS232_OK && ioctl(fd, TIOCEXCL) != 0) r = RS232_ERR_IO;
    if (r != RS232_OK) {
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        return r;
    }
    return fd;
}

// Milliseconds to the deadline, rounded up so that a wait never ends early; -1 once passed.
int MillisecondsLeft(Clock::time_point deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return -1;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1000 * 1000));
}

Clock::time_point DeadlineFrom(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize) {
    if (port < 1) return RS232_ERR_BAD_PORT;
    speed_t speed{};
    if (!SpeedOf(baudRate, &speed)) return RS232_ERR_BAD_BAUD;
    if (parity < 0 || parity > 2) return RS232_ERR_BAD_PARITY;
    if (dataBits < 5 || dataBits > 8) return RS232_ERR_BAD_DATA_BITS;
    if (stopBits != 1 && stopBits != 2) return RS232_ERR_BAD_STOP_BITS;
    {
        std::lock_guard<std::mutex> g(tableLock);
        if (ports.count(port)) return RS232_ERR_ALREADY_OPEN;
        ports[port] = nullptr;
    }
    std::string device = (deviceName && *deviceName) ? deviceName : qd57::ComPortDevice(port);
    int fd = OpenDevice(device, speed, parity, dataBits, stopBits);

    std::lock_guard<std::mutex> g(tableLock);
    if (fd < 0) {
        ports.erase(port);
        return fd;
    }
    auto opened = std::make_shared<Port>();
    opened->fd = fd;
    ports[port] = std::move(opened);
    return RS232_OK;
}

int CloseCom(int port) {
    std::shared_ptr<Port> closing;
    {
        std::lock_guard<std::mutex> g(tableLock);
        auto it = ports.find(port);
        if (it == ports.end() || !it->second) return RS232_ERR_NOT_OPEN;
        closing = std::move(it->second);
        ports.erase(it);
    }
    return RS232_OK;  // the descriptor closes with the last user of the port
}

int SetComTime(int port, double seconds) {
    if (!(seconds >= 0.0)) return RS232_ERR_BAD_TIMEOUT;
    auto p = Lookup(port);
    if (!p) return RS232_ERR_NOT_OPEN;
    p->timeout = std::min(seconds, kLongestTimeout);
    return RS232_OK;
}

int FlushInQ(int port) {
    auto p = Lookup(port);
    if (!p) return RS232_ERR_NOT_OPEN;
    return tcflush(p->fd, TCIFLUSH) == 0 ? RS232_OK : RS232_ERR_IO;
}

int FlushOutQ(int port) {
    auto p = Lookup(port);
    if (!p) return RS232_ERR_NOT_OPEN;
    return tcflush(p->fd, TCOFLUSH) == 0 ? RS232_OK : RS232_ERR_IO;
}

int ComWrt(int port, const void* buffer, int count) {
    if (count < 0 || (count > 0 && !buffer)) return RS232_ERR_BAD_ARGUMENT;
    auto p = Lookup(port);
    if (!p) return RS232_ERR_NOT_OPEN;
    const char* bytes = static_cast<const char*>(buffer);
    Clock::time_point deadline = DeadlineFrom(p->timeout);
    int written = 0;
    while (written < count) {
        ssize_t r = ::write(p->fd, bytes + written, static_cast<size_t>(count - written));
        if (r > 0) {
            written += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) return written > 0 ? written : RS232_ERR_IO;
        int ms = MillisecondsLeft(deadline);
        if (ms < 0) break;
        pollfd pfd{p->fd, POLLOUT, 0};
        if (::poll(&pfd, 1, ms) < 0 && errno != EINTR) return written > 0 ? written : RS232_ERR_IO;
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
            return written > 0 ? written : RS232_ERR_IO;
    }
    return written;
}

int ComRd(int port, void* buffer, int count) {
    if (count < 0 || (count > 0 && !buffer)) return RS232_ERR_BAD_ARGUMENT;
    auto p = Lookup(port);
    if (!p) return RS232_ERR_NOT_OPEN;
    char* bytes = static_cast<char*>(buffer);
    Clock::time_point deadline = DeadlineFrom(p->timeout);
    int got = 0;
    while (got < count) {
        ssize_t r = ::read(p->fd, bytes + got, static_cast<size_t>(count - got));
        if (r > 0) {
            got += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) return RS232_ERR_IO;  // EIO: hung up
        int ms = MillisecondsLeft(deadline);
        if (ms < 0) break;
        pollfd pfd{p->fd, POLLIN, 0};
        int n = ::poll(&pfd, 1, ms);
        if (n < 0 && errno != EINTR) return RS232_ERR_IO;
        // A hung-up tty reads as empty and polls as readable for ever: what was queued has
        // been read above, no byte can arrive any more, and waiting on would spin.
        if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) return RS232_ERR_IO;
    }
    return got;
}

int ComLockDevice(const char* device) {
    if (!device || !*device) return RS232_ERR_BAD_ARGUMENT;
    return OpenLocked(device);
}

int ComExcludeDevice(int handle) {
    if (handle < 0) return RS232_ERR_NOT_OPEN;
    if (ioctl(handle, TIOCEXCL) == 0) return RS232_OK;
    return errno == ENOTTY ? RS232_ERR_NOT_SERIAL : RS232_ERR_IO;
}

int ComUnlockDevice(int handle) {
    if (handle < 0) return RS232_ERR_NOT_OPEN;
    ioctl(handle, TIOCNXCL);
    return ::close(handle) == 0 ? RS232_OK : RS232_ERR_IO;  // the flock goes with it
}
