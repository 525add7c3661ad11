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
// characters stored, -2 at the end of the file (no further line), -1 on any error.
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
