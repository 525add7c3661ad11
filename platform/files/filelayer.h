// File operations of the formatting and I/O library, by the names the programs call. Every path
// goes through qd57::MapWindowsPath, so "D:\x.properties" lands in the folder standing for D:.
//
// Handles are small integers >= 1; the handle table is locked, so any thread may use it (one
// thread at a time per handle is the caller's business). Reads are buffered: line reading of
// large text files costs one system call per 64 KiB.
//
// Errors: functions that return int give a negative FMTIO_ code below on failure, except
// ReadLine (-1 error, -2 end of file) and CVI_ReadFile (0 at end of file). The last error of the
// calling thread is kept for GetFmtIOError.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

// CVI_OpenFile mode
enum { VAL_READ_WRITE = 0, VAL_READ_ONLY = 1, VAL_WRITE_ONLY = 2 };
// CVI_OpenFile action
enum { VAL_TRUNCATE = 0, VAL_APPEND = 1, VAL_OPEN_AS_IS = 2 };
// CVI_OpenFile type. On this system both types read and write the same bytes; ReadLine takes
// LF or CR LF as a line end in both, and WriteLine ends lines with LF only.
enum { VAL_BINARY = 0, VAL_ASCII = 1 };
// SetFilePtr origin
enum { FILE_SEEK_SET = 0, FILE_SEEK_CUR = 1, FILE_SEEK_END = 2 };

enum {
    FMTIO_OK = 0,
    FMTIO_ERROR = -1,          // an I/O error of the system
    FMTIO_END_OF_FILE = -2,    // ReadLine only: no further line
    FMTIO_NOT_FOUND = -3,      // no such file or folder
    FMTIO_ACCESS_DENIED = -4,  // permission denied
    FMTIO_BAD_HANDLE = -5,     // not an open file handle
    FMTIO_BAD_ARGUMENT = -6,   // null path or buffer, bad mode, action, type, origin or count
    FMTIO_WRONG_MODE = -7,     // reading a write-only file or writing a read-only one
    FMTIO_TOO_MANY_FILES = -8,
    FMTIO_NOT_REGULAR_FILE = -9,  // a named pipe or a device (a folder gives FMTIO_ACCESS_DENIED)
};

// Opens `path`. mode: 0 read and write, 1 read only, 2 write only. action: 0 truncate, 1 append
// (every write goes to the end), 2 open without truncating. A missing file is created (empty)
// for modes 0 and 2; mode 1 needs an existing file. Only regular files open: a folder, named
// pipe or device is refused at once, without waiting on it. Returns a handle >= 1 or a
// negative code.
int CVI_OpenFile(const char* path, int mode, int action, int type);
// 0, or FMTIO_BAD_HANDLE.
int CVI_CloseFile(int handle);

// Reads the next line without its line end (LF, or CR LF) into buffer, which must hold
// maxChars + 1 bytes: at most maxChars characters are stored, then a terminator; the rest of a
// longer line is skipped. A last line without LF counts as a line. Returns the number of
// characters stored, -2 at the end of the file (no further line), -1 on any error. The line
// rules are those of LineBuffer below.
int ReadLine(int handle, char* buffer, int maxChars);
// Reads up to count bytes. Returns the number read (less than count only at the end of the
// file), 0 at the end of the file, -1 on an error.
int CVI_ReadFile(int handle, char* buffer, int count);
// Writes n characters of text and one LF; n = -1 writes up to the terminator. Returns the bytes
// written (LF included) or a negative code.
int WriteLine(int handle, const char* text, int n);
// Moves the file position; origin 0 start, 1 current position, 2 end. Returns the new position
// or a negative code.
long SetFilePtr(int handle, long offset, int origin);

// 0 or a negative code.
int CVI_DeleteFile(const char* path);
// Renames (replacing newPath when it exists). 0 or a negative code.
int RenameFile(const char* oldPath, const char* newPath);

// Copies n characters of source from sourceIndex on (fewer when its terminator comes first;
// n = -1 copies up to the terminator) to target at targetIndex, and terminates target. The
// ranges may overlap.
void CopyString(char* target, int targetIndex, const char* source, int sourceIndex, int n);
// Characters before the terminator; 0 for a null pointer.
int StringLength(const char* text);

// The last error code of the calling thread's file operations (0 after a success).
int GetFmtIOError();
// An English description of an FMTIO_ code.
const char* GetFmtIOErrorString(int code);

// One line as LineBuffer::Next cuts it.
struct LineSpan {
    const char* text = nullptr;     // its first `stored` characters, not terminated
    std::size_t stored = 0;         // the whole line, or the limit asked for when it is longer
    unsigned long long length = 0;  // characters of the whole line, its line end not counted
};

// A read-ahead buffer and the line rules of ReadLine over it, for ReadLine itself and for
// readers that take many lines from a file without a call into this layer per line: a line
// ends at LF; a CR just before that LF belongs to the line end; a last line without LF counts
// as a line. A line that lies whole in the buffer is handed out where it lies.
class LineBuffer {
  public:
    explicit LineBuffer(std::size_t capacity) : data_(new char[capacity]), capacity_(capacity) {}

    // The next line. refill(into, capacity) puts the next bytes of the source into `into` and
    // returns how many (0 at its end, negative on an error). A line that runs across a refill
    // is gathered in `spill`, which must hold `limit` bytes. Returns 1 for a line, 0 at the end
    // of the source (no further line), -1 when refill failed.
    template <class Refill>
    int Next(Refill&& refill, char* spill, std::size_t limit, LineSpan& line) {
        if (pos_ < len_) {
            const char* start = data_.get() + pos_;
            const void* lf = std::memchr(start, '\n', len_ - pos_);
            if (lf) {
                std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
                pos_ += length + 1;
                if (length > 0 && start[length - 1] == '\r') --length;
                line.text = start;
                line.stored = std::min(length, limit);
                line.length = length;
                return 1;
            }
        }
        return NextAcrossRefills(refill, spill, limit, line);
    }

    // The buffered bytes not yet handed out, for reads that are not by line.
    const char* unread() const { return data_.get() + pos_; }
    std::size_t unreadCount() const { return len_ - pos_; }
    void consume(std::size_t n) { pos_ += n; }
    // Fills the buffer anew: 1 data, 0 the end of the source, -1 an error.
    template <class Refill>
    int refillFrom(Refill&& refill) {
        pos_ = len_ = 0;
        long long got = refill(data_.get(), capacity_);
        if (got < 0) return -1;
        len_ = static_cast<std::size_t>(got);
        return got > 0 ? 1 : 0;
    }
    void clear() { pos_ = len_ = 0; }

  private:
    template <class Refill>
    int NextAcrossRefills(Refill& refill, char* spill, std::size_t limit, LineSpan& line) {
        std::size_t stored = 0;
        unsigned long long length = 0;  // up to the LF, a CR before it included
        char lastChar = 0;
        bool anyData = false;
        bool endedByLF = false;
        while (true) {
            if (pos_ == len_) {
                int r = refillFrom(refill);
                if (r < 0) return -1;
                if (r == 0) break;
            }
            anyData = true;
            const char* start = data_.get() + pos_;
            const std::size_t avail = len_ - pos_;
            const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
            const std::size_t segment = lf ? static_cast<std::size_t>(lf - start) : avail;
            const std::size_t take = std::min(segment, limit - stored);
            std::memcpy(spill + stored, start, take);
            stored += take;
            if (segment > 0) lastChar = start[segment - 1];
            length += segment;
            pos_ += segment;
            if (lf) {
                ++pos_;
                endedByLF = true;
                break;
            }
        }
        if (!anyData) return 0;
        if (endedByLF && length > 0 && lastChar == '\r') {
            --length;
            if (stored > length) stored = static_cast<std::size_t>(length);
        }
        line.text = spill;
        line.stored = stored;
        line.length = length;
        return 1;
    }

    std::unique_ptr<char[]> data_;  // not zeroed: only read into
    std::size_t capacity_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};
