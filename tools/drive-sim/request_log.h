// Where the simulator reports: the request log on standard output (one line per event,
// flushed at once so that a test reading the file sees it) and the optional records file.
#pragma once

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

  private:
    std::FILE* records_ = nullptr;
};

}  // namespace drive_sim
