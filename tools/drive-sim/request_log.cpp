/*
 * Writes the event log to standard output and to the optional records and stamps files, flushing
 * after every line so that a reader sees each line at once.
 */
#include "request_log.h"

#include <cerrno>
#include <cstring>

namespace drive_sim {
namespace {

// Opens (truncates) a file the simulator writes beside its log; `what` names it in the error.
std::FILE* OpenOutputFile(const std::string& path, const char* what, std::string& error) {
    // Mode "w" creates the file or empties an existing one, and error is set only when fopen
    // fails.
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        error =
            std::string("cannot create ") + what + " file " + path + ": " + std::strerror(errno);
    return file;
}

}  // namespace

RequestLog::~RequestLog() {
    if (records_) std::fclose(records_);
    if (stamps_) std::fclose(stamps_);
}

bool RequestLog::OpenStamps(const std::string& path, std::string& error) {
    stamps_ = OpenOutputFile(path, "stamps", error);
    return stamps_ != nullptr;
}

void RequestLog::Stamp(std::chrono::steady_clock::time_point at, const std::string& event) {
    if (!stamps_) return;
    // The value counts microseconds since the steady clock's epoch, an unspecified starting point,
    // so only differences between stamps of one run mean anything.
    const long long us =
        std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    std::fprintf(stamps_, "%lld %s\n", us, event.c_str());
    std::fflush(stamps_);
}

bool RequestLog::OpenRecords(const std::string& path, std::string& error) {
    records_ = OpenOutputFile(path, "records", error);
    return records_ != nullptr;
}

void RequestLog::Line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void RequestLog::RecordLine(const std::string& line) {
    if (!records_) return;
    std::fputs(line.c_str(), records_);
    std::fputc('\n', records_);
    std::fflush(records_);
}

}  // namespace drive_sim
