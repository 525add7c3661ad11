/*
 * Starts the drive-sim program with --tcp 0 or --rtu and the caller's arguments, waits for its
 * LISTEN line and learns the TCP port from it. Later waits for log lines go through the process's
 * own line waiting, from a given line index on. waitForSequence instead polls the whole log until
 * an ordered list of lines is found, the program exits or time runs out.
 */
#include "support/drive_sim.h"

#include <stdexcept>
#include <thread>

#include "support/dist.h"

namespace qd57::test {

DriveSim DriveSim::Start(std::vector<std::string> args) {
    // The program path goes in front as argv[0], before the transport and the caller's arguments.
    args.insert(args.begin(), DriveSimPath().string());
    Process process(args);
    const std::optional<std::string> listen = process.waitForLine(
        [](const std::string& line) { return line.rfind("LISTEN ", 0) == 0; }, 5s);
    // Without a LISTEN line within 5 s, the program is ended and the exception carries its stderr.
    if (!listen) {
        process.terminate();
        throw std::runtime_error("drive-sim did not start: " + process.stderrText());
    }
    // "LISTEN tcp 127.0.0.1 PORT": the port is the last word.
    const bool tcp = listen->rfind("LISTEN tcp ", 0) == 0;
    // Port 0 asks the system for a free port, and the simulator reports the real one. An RTU start
    // has no port and keeps 0.
    const int port = tcp ? std::stoi(listen->substr(listen->rfind(' ') + 1)) : 0;
    return DriveSim(std::move(process), port);
}

DriveSim DriveSim::Tcp(const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args{"--tcp", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return Start(std::move(args));
}

DriveSim DriveSim::Rtu(const std::string& device, const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args{"--rtu", device};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return Start(std::move(args));
}

std::optional<std::string> DriveSim::waitForLog(const std::string& line,
                                                std::chrono::milliseconds timeout, size_t from) {
    return process_.waitForLine([&](const std::string& l) { return l == line; }, timeout, from);
}

std::optional<std::string> DriveSim::waitForLog(const std::regex& pattern,
                                                std::chrono::milliseconds timeout, size_t from) {
    return process_.waitForLine(pattern, timeout, from);
}

// Matches lines as an ordered subsequence from index `from`, taking the first fit each time. For
// the expected lines {A, B} and the log {A, X, B}, it returns 2. It polls every 5 ms and returns
// on a full match, a dead process or the deadline.
size_t DriveSim::waitForSequence(const std::vector<std::string>& lines,
                                 std::chrono::milliseconds timeout, size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Liveness is read before the log, so when the process has ended, the last pass still
        // checks a log taken after its end.
        const bool alive = process_.running();
        const std::vector<std::string> log = logLines();
        size_t found = 0;
        for (size_t i = from; i < log.size() && found < lines.size(); ++i)
            if (log[i] == lines[found]) ++found;
        if (found == lines.size() || !alive || std::chrono::steady_clock::now() >= deadline)
            return found;
        std::this_thread::sleep_for(5ms);
    }
}

}  // namespace qd57::test
