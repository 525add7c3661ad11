// Runs a program of the build's working directory under an automation script with every line
// of its standard output stamped as it arrives, so that the gap between two printed lines
// times what the program did between them.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct StampedLine {
    double ms;  // since the program was started
    std::string text;
};

struct StampedRun {
    int exitCode = -1;  // -1 when it had to be ended after the timeout
    std::vector<StampedLine> lines;
    std::string stderrText;
};

// `script` goes to a file named by UI_SCRIPT; QT_QPA_PLATFORM (this program's own, offscreen
// when it has none) and a private XDG_RUNTIME_DIR are set, then `env`. The program's process group
// is ended after `timeout`.
StampedRun RunStamped(const std::filesystem::path& program, const std::filesystem::path& cwd,
                      const std::string& script, const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds timeout);

// The stamps of the lines that start with `head`, in order.
std::vector<double> StampsOf(const StampedRun& run, const std::string& head);

// Median and largest of a non-empty list.
double Median(std::vector<double> values);
double Largest(const std::vector<double>& values);

}  // namespace bench
