// The transports: each waits for requests on its own kind of link and hands them to the
// Simulator core. Both return the program's exit code (kExitOk after a stop signal).
#pragma once

#include "fault_table.h"
#include "options.h"
#include "request_log.h"
#include "simulator.h"

namespace drive_sim {

// Modbus TCP on 127.0.0.1, options.tcp_port (0: any free port); any number of clients.
int RunTcp(const Options& options, Simulator& sim, RequestLog& log);

// Modbus RTU on options.rtu_device, with the boot-loader protocol after a handshake.
int RunRtu(const Options& options, Simulator& sim, FaultTable& faults, RequestLog& log);

}  // namespace drive_sim
