// A libmodbus client for the simulator tests, over TCP or RTU.
#pragma once

#include <modbus.h>

#include <memory>
#include <string>

struct ModbusCloser {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using ModbusClient = std::unique_ptr<modbus_t, ModbusCloser>;

// A connected client with the given response timeout and slave address (libmodbus's TCP
// default would be 255), or null (with a gtest failure).
ModbusClient ConnectTcp(int port, int timeoutMs, int slave = 1);
ModbusClient ConnectRtu(const std::string& device, int baud, char parity, int stopBits, int slave,
                        int timeoutMs);
