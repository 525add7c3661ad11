// The simulator's command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fault_table.h"

namespace drive_sim {

struct Options {
    enum class Transport { kNone, kTcp, kRtu };
    Transport transport = Transport::kNone;
    int tcp_port = 0;  // 0: any free port
    std::string rtu_device;
    int baud = 38400;
    char parity = 'N';  // N, E or O
    int stop_bits = 1;
    int slave = 1;
    bool slave_given = false;  // TCP: filter on the unit id only when --slave was given
    int register_count = kRegisterCount;
    std::string params_file;
    std::vector<std::pair<int, int>> sets;  // --set REG=VALUE, in order
    bool live = false;                      // --live: status and position change over time
    std::string records_file;
    std::string stamps_file;  // --stamps: times of the boot-loader exchanges
    int drop_after = -1;      // TCP: requests answered per connection; -1 off
    std::vector<ModbusFault> modbus_faults;
    std::vector<RecordFault> record_faults;
    BootFaults boot;
};

enum class ParseResult { kRun, kHelp, kError };

// Parses argv into `out`. kError sets `error` to a one-line reason.
ParseResult ParseOptions(int argc, char** argv, Options& out, std::string& error);

// A --params FILE that exists must be a regular file this process can read: false with
// `error` set otherwise. (A missing file is left to the loading, which names it.)
bool CheckParamFile(const std::string& path, std::string& error);

// The text of --help.
const char* UsageText();

// True for the baud rates that libmodbus 3.1 sets on a serial device (it would fall back to
// 9600 for any other rate without telling).
bool IsLibmodbusBaudRate(int baud);

}  // namespace drive_sim
