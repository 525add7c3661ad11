// Waits, program launch and watch, the thread pool, and the small system queries that the
// programs need (file existence, the install language, error texts).
#pragma once

#include <cstddef>

// A plain wait: no user-interface events are processed.
void Delay(double seconds);
// Waits at least `seconds`; on the user-interface thread pending events are processed
// meanwhile, on any other thread it is a plain wait.
void DelayWithEventProcessing(double seconds);

// Starts one program by its path (no arguments, no shell, blanks kept). Returns 0 and a
// handle on success, a negative code when the program cannot be started. On Linux a name
// ending in ".exe" that does not exist falls back to the name without ".exe".
int LaunchExecutableEx(const char* path, int windowState, int* handle);
// 1 once the program has ended (or the handle is unknown), 0 while it runs.
int ExecutableHasTerminated(int handle);
int RetireExecutableHandle(int handle);

// Thread pool. pool -1 is the default pool. The function runs on a thread of its own.
using ThreadFunctionPtr = int (*)(void* data);
enum { DEFAULT_THREAD_POOL_HANDLE = -1, OPT_TP_PROCESS_EVENTS_WHILE_WAITING = 1 };
int CmtScheduleThreadPoolFunction(int pool, ThreadFunctionPtr function, void* data, int* id);
// Waits for the function to return; with option 1 on the user-interface thread the wait keeps
// processing events.
int CmtWaitForThreadPoolFunctionCompletion(int pool, int id, int options);
int CmtReleaseThreadPoolFunctionID(int pool, int id);

// 1 when the file exists, 0 when it does not, negative on an error. size may be null.
int FileExists(const char* path, int* size);

// Registry access, as far as the programs need it. On Linux the one value that exists is the
// install language under HKEY_LOCAL_MACHINE, derived from the locale.
enum { REGKEY_HKLM = 0x80000002 };
// With a null buffer, realSize receives the bytes the value needs (terminator included).
// 0 on success, a negative code otherwise.
int RegReadString(unsigned int rootKey, const char* subkey, const char* valueName,
                  unsigned char* buffer, unsigned int bufferSize, unsigned int* realSize);
const char* GetGeneralErrorString(int errorCode);
