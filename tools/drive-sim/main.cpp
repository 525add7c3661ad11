// drive-sim: a simulated QD57 drive for tests and for trying the programs without hardware.
// `drive-sim --help` describes the command line and the log.
#include <cstdio>
#include <string>

#include "fault_table.h"
#include "options.h"
#include "register_bank.h"
#include "request_log.h"
#include "sim_protocol.h"
#include "simulator.h"
#include "stop_signal.h"
#include "transport.h"

int main(int argc, char** argv) {
    using namespace drive_sim;
    Options options;
    std::string error;
    // Help and usage errors return before any file is opened.
    switch (ParseOptions(argc, argv, options, error)) {
        case ParseResult::kHelp: std::fputs(UsageText(), stdout); return kExitOk;
        case ParseResult::kError:
            std::fprintf(stderr, "drive-sim: %s (see drive-sim --help)\n", error.c_str());
            return kExitUsage;
        case ParseResult::kRun: break;
    }

    // Out-of-range --set registers are caught before anything is opened, so they give a usage
    // error rather than a setup error.
    for (const auto& [reg, value] : options.sets)
        if (reg >= options.register_count) {
            std::fprintf(stderr,
                         "drive-sim: --set %d: the drive has registers 0..%d (see --registers)\n",
                         reg, options.register_count - 1);
            return kExitUsage;
        }
    if (!options.params_file.empty() && !CheckParamFile(options.params_file, error)) {
        std::fprintf(stderr, "drive-sim: %s\n", error.c_str());
        return kExitUsage;
    }
    RegisterBank bank(options.register_count);
    RequestLog log;
    // Once the command line is accepted, failing to load the parameter file or to open the records
    // or stamps file exits with kExitSetup.
    if ((!options.params_file.empty() && !bank.LoadParamFile(options.params_file, error)) ||
        (!options.records_file.empty() && !log.OpenRecords(options.records_file, error)) ||
        (!options.stamps_file.empty() && !log.OpenStamps(options.stamps_file, error))) {
        std::fprintf(stderr, "drive-sim: %s\n", error.c_str());
        return kExitSetup;
    }
    // Applied after the parameter file, so a --set value overrides what the file loaded for that
    // register.
    for (const auto& [reg, value] : options.sets) bank.Set(reg, static_cast<uint16_t>(value));

    InstallStopSignals();
    FaultTable faults(options.modbus_faults, options.record_faults);
    Simulator sim(options, bank, faults, log);
    // The transport's return value becomes the process exit code; only the RTU path also gets the
    // fault table directly.
    return options.transport == Options::Transport::kTcp ? RunTcp(options, sim, log)
                                                         : RunRtu(options, sim, faults, log);
}
