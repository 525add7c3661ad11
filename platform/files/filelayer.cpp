/*
 * Provides the handle-based file calls on top of stdio streams. CVI_OpenFile checks that the
 * target is a regular file, opens it with open(2) and wraps it with fdopen. It then stores it in a
 * shared table, where slot index plus one is the handle. Every later call goes through Acquire,
 * which looks up the slot under tableLock and then holds the file's own mutex for the whole
 * operation, so a close made meanwhile shows up as a null stream. Reads pass through the
 * LineBuffer read-ahead, and writes and seeks first give that read-ahead back with DropReadAhead.
 * Each public call records its outcome in the thread-local lastError.
 */
#include "filelayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "paths.h"

namespace {

// Size of each file's read-ahead, and also the request size from which CVI_ReadFile reads past the
// read-ahead straight into the caller's buffer.
constexpr std::size_t kReadBufferSize = 64 * 1024;
// Caps only the table's growth: freed slots are reused first, so a full table still accepts opens
// while any slot is empty.
constexpr std::size_t kMaxFiles = 1024;

// Each public call sets this through Fail or Ok, so GetFmtIOError reports the calling thread's
// last call and no other thread's.
thread_local int lastError = FMTIO_OK;

int Fail(int code) {
    lastError = code;
    return code;
}
// For the calls whose error result is not the code itself (ReadLine, CVI_ReadFile).
int Fail(int code, int result) {
    lastError = code;
    return result;
}
int Ok(int result) {
    lastError = FMTIO_OK;
    return result;
}

// Any errno not listed here, such as ENOSPC, becomes FMTIO_ERROR.
int FromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return FMTIO_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS: return FMTIO_ACCESS_DENIED;
        case EMFILE:
        case ENFILE: return FMTIO_TOO_MANY_FILES;
        default: return FMTIO_ERROR;
    }
}

// One open file: the stdio stream plus our own read-ahead, so that ReadLine scans memory
// instead of calling into the stream per character.
struct OpenFile {
    std::mutex lock;
    std::FILE* stream = nullptr;
    bool canRead = false;
    bool canWrite = false;
    // After a write the read-ahead was already cleared, so DropReadAhead need not seek back, and
    // Read must flush before the stream may switch to reading.
    bool lastWasWrite = false;
    LineBuffer ahead{kReadBufferSize};

    // Gives the unread read-ahead back to the stream, so its position is the logical one, and
    // makes the read-to-write switch that stdio requires.
    bool DropReadAhead() {
        // The unread bytes were already taken from the stream. For example, after a 64 KiB refill
        // of which ReadLine used 100 bytes, the seek goes back by 65436 bytes to the logical
        // position.
        long unread = static_cast<long>(ahead.unreadCount());
        ahead.clear();
        if (lastWasWrite) return true;
        return std::fseek(stream, -unread, SEEK_CUR) == 0;
    }
    // Bytes read into `into`, 0 at the end of the file, -1 on an error.
    long long Read(char* into, std::size_t capacity) {
        if (lastWasWrite) {
            if (std::fflush(stream) != 0) return -1;
            lastWasWrite = false;
        }
        std::size_t got = std::fread(into, 1, capacity, stream);
        if (got > 0) return static_cast<long long>(got);
        if (std::ferror(stream)) {
            std::clearerr(stream);
            return -1;
        }
        std::clearerr(stream);  // later writes and reads after a seek must still work
        return 0;
    }
};

// Slot i holds handle i + 1, and a null slot is free. Through the shared_ptr, an operation that
// already holds a file keeps it alive while CVI_CloseFile empties its slot.
std::mutex tableLock;
std::vector<std::shared_ptr<OpenFile>> table;

std::shared_ptr<OpenFile> Lookup(int handle) {
    std::lock_guard<std::mutex> g(tableLock);
    // Handles 0 and below fail here, as do handles past the end; a freed slot yields null.
    if (handle < 1 || static_cast<std::size_t>(handle) > table.size()) return nullptr;
    return table[handle - 1];
}

// An open file, locked for one operation, or the error that prevents it.
struct Access {
    std::shared_ptr<OpenFile> file;
    std::unique_lock<std::mutex> lock;
    int error = FMTIO_OK;
};
enum class Need { Any, Read, Write };

Access Acquire(int handle, Need need) {
    Access a;
    a.file = Lookup(handle);
    if (!a.file) {
        a.error = FMTIO_BAD_HANDLE;
        return a;
    }
    // The lock stays in the returned Access even when an error is set after this point, and it is
    // released when the caller's Access goes out of scope.
    a.lock = std::unique_lock<std::mutex>(a.file->lock);
    if (!a.file->stream)  // closed by another thread meanwhile
        a.error = FMTIO_BAD_HANDLE;
    else if ((need == Need::Read && !a.file->canRead) || (need == Need::Write && !a.file->canWrite))
        a.error = FMTIO_WRONG_MODE;
    return a;
}

// Flags of the system's open; truncation and creation happen there, so the stream's own mode
// only says which way it goes.
int OpenFlags(int mode, int action) {
    // Read-only gets no O_CREAT, so a missing file fails with ENOENT, which becomes
    // FMTIO_NOT_FOUND. VAL_OPEN_AS_IS adds neither O_TRUNC nor O_APPEND.
    int flags = mode == VAL_READ_ONLY ? O_RDONLY : mode == VAL_WRITE_ONLY ? O_WRONLY : O_RDWR;
    if (mode == VAL_READ_ONLY) return flags;
    flags |= O_CREAT;
    if (action == VAL_TRUNCATE) flags |= O_TRUNC;
    if (action == VAL_APPEND) flags |= O_APPEND;
    return flags;
}

// fdopen does not truncate, so "wb" only names the direction. Truncation and appending were
// already settled by the flags of open.
const char* StreamMode(int mode, int action) {
    if (mode == VAL_READ_ONLY) return "rb";
    if (mode == VAL_WRITE_ONLY) return action == VAL_APPEND ? "ab" : "wb";
    return action == VAL_APPEND ? "a+b" : "r+b";
}

// A folder is not a file (glibc opens one for reading; Windows refuses it); a named pipe or a
// device is no file of ours either.
int NotAFile(const struct stat& st) {
    // Returns 0 for a regular file, so callers can write `if (int code = NotAFile(st))`.
    if (S_ISDIR(st.st_mode)) return FMTIO_ACCESS_DENIED;
    return S_ISREG(st.st_mode) ? FMTIO_OK : FMTIO_NOT_REGULAR_FILE;
}

}  // namespace

int CVI_OpenFile(const char* path, int mode, int action, int type) {
    // The range tests rely on mode and action each being the contiguous values 0 to 2.
    if (!path || mode < VAL_READ_WRITE || mode > VAL_WRITE_ONLY || action < VAL_TRUNCATE ||
        action > VAL_OPEN_AS_IS || (type != VAL_BINARY && type != VAL_ASCII))
        return Fail(FMTIO_BAD_ARGUMENT);
    std::string mapped = qd57::MapWindowsPath(path);
    // Looked at before the open, which would wait for a pipe's writer or act on a device.
    struct stat st {};
    // A failing stat is not an error here: a missing file is left for open to create or to report.
    if (::stat(mapped.c_str(), &st) == 0) {
        if (int code = NotAFile(st)) return Fail(code);
    }
    // O_NONBLOCK keeps the open from waiting if a pipe took the file's place after the stat, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd =
        ::open(mapped.c_str(), OpenFlags(mode, action) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(errno == EISDIR ? FMTIO_ACCESS_DENIED : FromErrno(errno));
    int code = ::fstat(fd, &st) == 0 ? NotAFile(st) : FMTIO_ERROR;  // replaced in between
    // Nonblocking mode is cleared once the file is known to be regular, so later reads and writes
    // behave as blocking ones.
    if (code == FMTIO_OK && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        code = FMTIO_ERROR;
    std::FILE* stream = code == FMTIO_OK ? ::fdopen(fd, StreamMode(mode, action)) : nullptr;
    if (!stream) {
        ::close(fd);
        // When code is still OK, fdopen was the call that failed, so errno gives the reason;
        // fdopen did not take the descriptor, which is why it is closed above.
        return Fail(code == FMTIO_OK ? FromErrno(errno) : code);
    }
    std::setvbuf(stream, nullptr, _IOFBF, 16 * 1024);

    auto file = std::make_shared<OpenFile>();
    file->stream = stream;
    file->canRead = mode != VAL_WRITE_ONLY;
    file->canWrite = mode != VAL_READ_ONLY;

    std::lock_guard<std::mutex> g(tableLock);
    // The lowest free slot is used first. For example, if handles 1 to 3 are open and 2 is closed,
    // the next open returns 2 again.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) {
            table[i] = std::move(file);
            return Ok(static_cast<int>(i + 1));
        }
    }
    if (table.size() >= kMaxFiles) {
        // The stream never reached the table, so it is closed here, which also closes its
        // descriptor.
        std::fclose(stream);
        return Fail(FMTIO_TOO_MANY_FILES);
    }
    table.push_back(std::move(file));
    return Ok(static_cast<int>(table.size()));
}

int CVI_CloseFile(int handle) {
    std::shared_ptr<OpenFile> file;
    {
        std::lock_guard<std::mutex> g(tableLock);
        if (handle < 1 || static_cast<std::size_t>(handle) > table.size() || !table[handle - 1])
            return Fail(FMTIO_BAD_HANDLE);
        // Emptying the slot under tableLock makes new lookups fail at once. An operation already
        // holding the file finishes first, because the file lock is taken next.
        file = std::move(table[handle - 1]);
    }
    std::lock_guard<std::mutex> g(file->lock);
    int r = std::fclose(file->stream) == 0 ? FMTIO_OK : FMTIO_ERROR;
    // A null stream is what Acquire reports as FMTIO_BAD_HANDLE to a thread that looked the file
    // up before the close.
    file->stream = nullptr;
    return r == FMTIO_OK ? Ok(0) : Fail(r);
}

int ReadLine(int handle, char* buffer, int maxChars) {
    if (!buffer || maxChars < 0) return Fail(FMTIO_BAD_ARGUMENT, -1);
    Access access = Acquire(handle, Need::Read);
    if (access.error) return Fail(access.error, -1);
    OpenFile* file = access.file.get();

    LineSpan line;
    int r = file->ahead.Next([file](char* into, std::size_t n) { return file->Read(into, n); },
                             buffer, static_cast<std::size_t>(maxChars), line);
    // The terminator is written before the error checks, so the caller gets an empty string with
    // -1 or -2.
    buffer[r > 0 ? line.stored : 0] = '\0';
    if (r < 0) return Fail(FMTIO_ERROR, -1);
    if (r == 0) return Fail(FMTIO_END_OF_FILE, -2);
    // A line that lies whole in the read-ahead points there and is copied out. For example, with
    // maxChars 5 and the line "abcdefg", the buffer gets "abcde" and 5 is returned, and the rest
    // of that line is skipped.
    if (line.text != buffer) std::memcpy(buffer, line.text, line.stored);
    return Ok(static_cast<int>(line.stored));
}

int CVI_ReadFile(int handle, char* buffer, int count) {
    if (!buffer || count < 0) return Fail(FMTIO_BAD_ARGUMENT, -1);
    Access access = Acquire(handle, Need::Read);
    if (access.error) return Fail(access.error, -1);
    OpenFile* file = access.file.get();

    std::size_t want = static_cast<std::size_t>(count);
    std::size_t got = 0;
    while (got < want) {
        // The bytes an earlier ReadLine left in the read-ahead come out first, so the file's byte
        // order is kept.
        if (std::size_t buffered = file->ahead.unreadCount()) {
            std::size_t take = std::min(want - got, buffered);
            std::memcpy(buffer + got, file->ahead.unread(), take);
            file->ahead.consume(take);
            got += take;
            continue;
        }
        if (want - got >= kReadBufferSize) {  // a large read goes straight to the caller
            long long r = file->Read(buffer + got, want - got);
            // Bytes already copied are returned as a success even though this read failed.
            if (r < 0) return got > 0 ? Ok(static_cast<int>(got)) : Fail(FMTIO_ERROR, -1);
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
            continue;
        }
        // Smaller requests refill the read-ahead, and the next loop pass copies out of it.
        int r = file->ahead.refillFrom(
            [file](char* into, std::size_t n) { return file->Read(into, n); });
        if (r < 0) return got > 0 ? Ok(static_cast<int>(got)) : Fail(FMTIO_ERROR, -1);
        if (r == 0) break;
    }
    return Ok(static_cast<int>(got));
}

int WriteLine(int handle, const char* text, int n) {
    if (!text || n < -1) return Fail(FMTIO_BAD_ARGUMENT);
    Access access = Acquire(handle, Need::Write);
    if (access.error) return Fail(access.error);
    OpenFile* file = access.file.get();
    std::size_t length = n == -1 ? std::strlen(text) : static_cast<std::size_t>(n);
    if (!file->DropReadAhead()) return Fail(FMTIO_ERROR);
    // Set before the write, so the next Read flushes even when the write fails partway.
    file->lastWasWrite = true;
    if (std::fwrite(text, 1, length, file->stream) != length ||
        std::fputc('\n', file->stream) == EOF || std::fflush(file->stream) != 0)
        return Fail(FromErrno(errno));
    return Ok(static_cast<int>(length + 1));
}

long SetFilePtr(int handle, long offset, int origin) {
    // Indexed by origin only after the range check, relying on the FILE_SEEK_ values being 0, 1
    // and 2.
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < FILE_SEEK_SET || origin > FILE_SEEK_END) return Fail(FMTIO_BAD_ARGUMENT);
    Access access = Acquire(handle, Need::Any);
    if (access.error) return Fail(access.error);
    OpenFile* file = access.file.get();
    // The read-ahead is given back and pending writes are flushed, so fseek starts from the
    // logical position and ftell agrees with it.
    if (!file->DropReadAhead()) return Fail(FMTIO_ERROR);
    if (file->lastWasWrite && std::fflush(file->stream) != 0) return Fail(FMTIO_ERROR);
    file->lastWasWrite = false;
    if (std::fseek(file->stream, offset, kWhence[origin]) != 0)
        return Fail(errno == EINVAL ? FMTIO_BAD_ARGUMENT : FMTIO_ERROR);
    long position = std::ftell(file->stream);
    if (position < 0) return Fail(FMTIO_ERROR);
    // Set directly because Ok takes and returns int, while the position is a long.
    lastError = FMTIO_OK;
    return position;
}

int CVI_DeleteFile(const char* path) {
    if (!path) return Fail(FMTIO_BAD_ARGUMENT);
    if (std::remove(qd57::MapWindowsPath(path).c_str()) != 0) return Fail(FromErrno(errno));
    return Ok(0);
}

int RenameFile(const char* oldPath, const char* newPath) {
    if (!oldPath || !newPath) return Fail(FMTIO_BAD_ARGUMENT);
    if (std::rename(qd57::MapWindowsPath(oldPath).c_str(), qd57::MapWindowsPath(newPath).c_str()) !=
        0)
        return Fail(FromErrno(errno));
    return Ok(0);
}

void CopyString(char* target, int targetIndex, const char* source, int sourceIndex, int n) {
    if (!target || !source || targetIndex < 0 || sourceIndex < 0 || n < -1) return;
    const char* from = source + sourceIndex;
    // strnlen stops at the terminator, so fewer than n characters may be copied. The target must
    // hold targetIndex + count + 1 bytes.
    std::size_t count = n == -1 ? std::strlen(from) : strnlen(from, static_cast<std::size_t>(n));
    std::memmove(target + targetIndex, from, count);
    target[targetIndex + count] = '\0';
}

int StringLength(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

int GetFmtIOError() { return lastError; }

const char* GetFmtIOErrorString(int code) {
    switch (code) {
        case FMTIO_OK: return "No error.";
        case FMTIO_ERROR: return "File input/output error.";
        case FMTIO_END_OF_FILE: return "End of file.";
        case FMTIO_NOT_FOUND: return "File not found.";
        case FMTIO_ACCESS_DENIED: return "Access to the file denied.";
        case FMTIO_BAD_HANDLE: return "Not an open file handle.";
        case FMTIO_BAD_ARGUMENT: return "Invalid argument.";
        case FMTIO_WRONG_MODE: return "The file is not open for this operation.";
        case FMTIO_TOO_MANY_FILES: return "Too many open files.";
        case FMTIO_NOT_REGULAR_FILE: return "Not a regular file.";
        // Any value outside the FMTIO_ set, positive ones included, gets this text.
        default: return "Unknown file error.";
    }
}
