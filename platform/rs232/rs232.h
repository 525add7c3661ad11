// Serial ports by number, the RS-232 library the programs call. COM port N is the device
// qd57::ComPortDevice(N) names ($QD57_COM<N>, else the system's N-th serial device).
//
// Every function names the port by its number. A port is open at most once: a second open in
// this process and an open of a device that another program holds are both refused. The table
// of open ports is locked; one thread at a time may use a given port.
//
// Results: 0 (or a byte count) on success, one of the negative RS232_ codes below on failure.
// GetRS232ErrorString gives an English text for each.
#pragma once

enum {
    RS232_OK = 0,
    RS232_ERR_NO_DEVICE = -1,       // the device does not exist
    RS232_ERR_BUSY = -2,            // another program holds the port
    RS232_ERR_ALREADY_OPEN = -3,    // this program has the port open already
    RS232_ERR_PERMISSION = -4,      // no permission to open the device
    RS232_ERR_NOT_SERIAL = -5,      // the device is not a serial port
    RS232_ERR_BAD_PORT = -6,        // port number below 1
    RS232_ERR_BAD_BAUD = -7,        // baud rate the system does not support
    RS232_ERR_BAD_PARITY = -8,      // parity other than 0 none, 1 odd, 2 even
    RS232_ERR_BAD_DATA_BITS = -9,   // data bits other than 5 to 8
    RS232_ERR_BAD_STOP_BITS = -10,  // stop bits other than 1 or 2
    RS232_ERR_BAD_TIMEOUT = -11,    // negative or not-a-number time-out
    RS232_ERR_NOT_OPEN = -12,       // the port is not open
    RS232_ERR_IO = -13,             // the system reported an input/output error
    RS232_ERR_BAD_ARGUMENT = -14,   // null buffer or negative count
};

// Opens and configures a port: raw bytes, no flow control, the given baud rate, parity
// (0 none, 1 odd, 2 even), data bits and stop bits (1 or 2). deviceName "" or null = the port
// number's own device; any other name is the device path to open. The queue sizes are accepted
// and not used (the system's own queues serve). The time-out starts at 5.0 s. Returns 0 or a
// negative code; a setting the system refuses is an error, never changed to another value.
int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize);
// Closes the port; 0, or RS232_ERR_NOT_OPEN.
int CloseCom(int port);

// Sets the time-out of later ComRd and ComWrt calls, in seconds (0 = do not wait).
int SetComTime(int port, double seconds);
// Discards what has arrived and not been read / what has been written and not yet sent.
int FlushInQ(int port);
int FlushOutQ(int port);

// Writes count bytes. Returns the number written (fewer only when the output stayed blocked
// for the whole time-out) or a negative code.
int ComWrt(int port, const void* buffer, int count);
// Reads until count bytes have arrived or the time-out has passed since the call began.
// Returns the number of bytes stored (a short count means a time-out), or a negative code
// when the port is not open or the device reported an error or has gone away (hung up): the
// read then ends at once, whatever it had stored.
int ComRd(int port, void* buffer, int count);

// An English text for a result code of this library.
const char* GetRS232ErrorString(int errorCode);

// For a serial device that another library opens and configures: ComLockDevice opens `device`
// and takes the lock that OpenComConfig takes, changing none of its settings, so that a device
// another holder has is refused before anything touches its line. Returns a handle >= 0, or
// RS232_ERR_BUSY when someone else holds it (or another open code). Once the other library has
// opened and configured the device, ComExcludeDevice(handle) refuses further opens of the tty
// as OpenComConfig does. ComUnlockDevice(handle) ends both and closes the handle.
int ComLockDevice(const char* device);
int ComExcludeDevice(int handle);
int ComUnlockDevice(int handle);
