/*
 * Builds libmodbus test clients. Connect takes ownership of a fresh context, sets its response
 * timeout and connects. Any failure is recorded as a non-fatal gtest failure and null is returned.
 * ConnectTcp and ConnectRtu set the slave address only on a client that connected.
 */
#include "modbus_client.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

ModbusClient Connect(modbus_t* raw, int timeoutMs) {
    ModbusClient ctx(raw);
    if (!ctx) {
        ADD_FAILURE() << "cannot create the libmodbus context";
        return nullptr;
    }
    // The timeout splits into whole seconds and the remaining microseconds, so 2500 ms becomes 2 s
    // and 500000 µs.
    modbus_set_response_timeout(ctx.get(), timeoutMs / 1000, (timeoutMs % 1000) * 1000);
    if (modbus_connect(ctx.get()) == -1) {
        ADD_FAILURE() << "modbus_connect: " << modbus_strerror(errno);
        return nullptr;
    }
    return ctx;
}

}  // namespace

ModbusClient ConnectTcp(int port, int timeoutMs, int slave) {
    ModbusClient ctx = Connect(modbus_new_tcp("127.0.0.1", port), timeoutMs);
    if (ctx) modbus_set_slave(ctx.get(), slave);
    return ctx;
}

ModbusClient ConnectRtu(const std::string& device, int baud, char parity, int stopBits, int slave,
                        int timeoutMs) {
    ModbusClient ctx =
        Connect(modbus_new_rtu(device.c_str(), baud, parity, 8, stopBits), timeoutMs);
    if (ctx) modbus_set_slave(ctx.get(), slave);
    return ctx;
}
