/*
 * Maps each RS232_ result code of the serial library to a fixed English message. The texts are
 * string literals, so the returned pointer stays valid for the life of the program and is never
 * freed.
 */
#include "rs232.h"

const char* GetRS232ErrorString(int errorCode) {
    switch (errorCode) {
        case RS232_OK: return "No error.";
        case RS232_ERR_NO_DEVICE: return "No such serial device.";
        case RS232_ERR_BUSY: return "Port busy: in use by another program.";
        case RS232_ERR_ALREADY_OPEN: return "Port busy: already open in this program.";
        case RS232_ERR_PERMISSION: return "Permission denied to open the serial device.";
        case RS232_ERR_NOT_SERIAL: return "The device is not a serial port.";
        case RS232_ERR_BAD_PORT: return "Invalid port number.";
        case RS232_ERR_BAD_BAUD: return "Bad setting: baud rate not supported.";
        case RS232_ERR_BAD_PARITY: return "Bad setting: parity must be none, odd or even.";
        case RS232_ERR_BAD_DATA_BITS: return "Bad setting: data bits must be 5 to 8.";
        case RS232_ERR_BAD_STOP_BITS: return "Bad setting: stop bits must be 1 or 2.";
        case RS232_ERR_BAD_TIMEOUT: return "Bad setting: invalid time-out.";
        case RS232_ERR_NOT_OPEN: return "Port not open.";
        case RS232_ERR_IO: return "Serial port input/output error.";
        case RS232_ERR_BAD_ARGUMENT: return "Invalid argument.";
        // Any other number, including a positive byte count, gets this generic text rather than a
        // null pointer.
        default: return "Unknown serial port error.";
    }
}
