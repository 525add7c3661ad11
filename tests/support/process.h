// A child program for an end-to-end test: started with its own argv, environment additions and
// working directory, its standard output and error going to files, in a process group of its
// own so that ending it also ends what it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qd57::test {

using namespace std::chrono_literals;

struct ProcessOptions {
    // Added to the test's own environment (a name given here replaces the inherited value).
    std::map<std::string, std::string> env;
    // Working directory of the child; empty: the test's.
    std::filesystem::path cwd;
    // Where standard output and error go; empty: files in a private temporary folder.
    std::filesystem::path stdoutPath;
    std::filesystem::path stderrPath;
};

using LinePredicate = std::function<bool(const std::string& line)>;

class Process {
  public:
    // Starts argv[0] (a path; a bare name is looked up in PATH) with standard input from
    // /dev/null. Throws std::runtime_error when the program cannot be started.
    explicit Process(std::vector<std::string> argv, ProcessOptions options = {});
    // Ends the program as terminate() does when it still runs.
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The argv it was started with, words joined by spaces.
    const std::string& commandLine() const { return commandLine_; }
    bool running();
    // Waits until the program has ended; its exit code (128 + N after signal N), or nothing
    // when it still runs after `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    // SIGTERM to the program's process group, SIGKILL after `grace`; returns the exit code.
    int terminate(std::chrono::milliseconds grace = 3s);

    const std::filesystem::path& stdoutPath() const { return stdoutPath_; }
    const std::filesystem::path& stderrPath() const { return stderrPath_; }
    std::string stdoutText() const;
    std::string stderrText() const;
    // The complete lines (ended by a newline) written to standard output so far.
    std::vector<std::string> stdoutLines() const;

    // Waits for a complete standard-output line, at index `from` or later, that satisfies
    // `match` (or that `pattern` is found in). Returns the line, or nothing when `timeout`
    // passes or the program ends first.
    std::optional<std::string> waitForLine(const LinePredicate& match,
                                           std::chrono::milliseconds timeout, size_t from = 0);
    std::optional<std::string> waitForLine(const std::regex& pattern,
                                           std::chrono::milliseconds timeout, size_t from = 0);

  private:
    void Reap(bool block);
    void Release();

    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    std::string commandLine_;
    std::unique_ptr<TempDir> outputDir_;  // only when no output paths were given
    std::filesystem::path stdoutPath_;
    std::filesystem::path stderrPath_;
};

// Lines of a text (the last one without its newline only when `partial`).
std::vector<std::string> SplitLines(const std::string& text, bool partial = false);
// The whole content of a file; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path& path);

}  // namespace qd57::test
