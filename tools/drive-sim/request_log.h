// Where the simulator reports: the request log on standard output (one line per event,
// flushed at once so that a test reading the file sees it) and the optional records file.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace drive_sim {

class RequestLog {
  public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Opens (truncates) the records file. Returns false and sets `error` when it cannot.
    bool OpenRecords(const std::string& path, std::string& error);

    // Writes one line and a newline to standard output and flushes it.
    void Line(const std::string& line);
    // Writes one line to the records file, when one is open, and flushes it.
    void RecordLine(const std::string& line);

    // Opens (truncates) the stamps file of the boot-loader exchanges.
    bool OpenStamps(const std::string& path, std::string& error);
    // Writes "MICROSECONDS EVENT" to the stamps file, when one is open: the time on the
    // monotonic clock at which the event happened.
    void Stamp(std::chrono::steady_clock::time_point at, const std::string& event);

  private:
    std::FILE* records_ = nullptr;
    std::FILE* stamps_ = nullptr;
};

}  // namespace drive_sim
