// The drive simulator (build/dist/drive-sim) as a test fixture: started over Modbus TCP on a
// free loopback port or over Modbus RTU on a device, its log read back line by line. The lines
// it writes are built with the functions of "sim_protocol.h" (namespace drive_sim::logline).
#pragma once

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sim_protocol.h"
#include "support/process.h"

namespace qd57::test {

class DriveSim {
  public:
    // Starts `drive-sim --tcp 0 extraArgs...` and learns its port from the LISTEN line.
    // Throws std::runtime_error when it does not listen within 5 s.
    static DriveSim Tcp(const std::vector<std::string>& extraArgs = {});
    // Starts `drive-sim --rtu device extraArgs...` and waits for its LISTEN line.
    static DriveSim Rtu(const std::string& device, const std::vector<std::string>& extraArgs = {});

    int port() const { return port_; }  // TCP only; 0 on RTU
    std::vector<std::string> logLines() const { return process_.stdoutLines(); }
    size_t logCount() const { return logLines().size(); }
    // Waits for a log line, at index `from` or later: one equal to `line`, or one in which
    // `pattern` is found. Returns it, or nothing after `timeout`.
    std::optional<std::string> waitForLog(const std::string& line,
                                          std::chrono::milliseconds timeout = 5s, size_t from = 0);
    std::optional<std::string> waitForLog(const std::regex& pattern,
                                          std::chrono::milliseconds timeout = 5s, size_t from = 0);
    // Waits until all `lines` have appeared in this order, at index `from` or later (other
    // lines may stand between them). Returns how many of them were found in order: all of them
    // on success, fewer after `timeout`.
    size_t waitForSequence(const std::vector<std::string>& lines,
                           std::chrono::milliseconds timeout = 5s, size_t from = 0);
    // SIGTERM; returns the exit code (0 for a clean stop).
    int stop() { return process_.terminate(); }
    Process& process() { return process_; }

  private:
    DriveSim(Process process, int port) : process_(std::move(process)), port_(port) {}
    static DriveSim Start(std::vector<std::string> args);

    Process process_;
    int port_;
};

}  // namespace qd57::test
