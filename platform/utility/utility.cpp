/*
 * Provides the utility functions on POSIX: timed pauses that can keep the user interface alive,
 * starting other programs and polling whether they ended, running functions on threads of their
 * own, and a few system queries. The user-interface layer reaches in through hook pointers that it
 * installs; until it does, OnUiThread is false and every wait takes its plain path. Launched
 * programs and pool tasks each sit in a mutex-guarded map keyed by integer handles counted up from
 * 1. An entry stays in its map until its handle is retired or released.
 */
#include "utility.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "event_hooks.h"
#include "files/paths.h"

// Gives LaunchExecutableEx the current environment to copy for the started program.
extern char** environ;

namespace qd57::hooks {
namespace {
// Null until installed; each wrapper below checks for null before calling.
IsUiThreadFn gIsUi = nullptr;
ProcessEventsFn gProcess = nullptr;
KeepPaintedFn gKeepPainted = nullptr;
}  // namespace
void InstallKeepPainted(KeepPaintedFn keepPainted) { gKeepPainted = keepPainted; }
// Runs only on the user-interface thread, so a worker thread's Delay paints nothing.
void KeepPainted() {
    if (gKeepPainted && OnUiThread()) gKeepPainted();
}
void Install(IsUiThreadFn isUiThread, ProcessEventsFn processEvents) {
    gIsUi = isUiThread;
    gProcess = processEvents;
}
bool OnUiThread() { return gIsUi && gIsUi(); }
void ProcessEvents(int maxMilliseconds) {
    if (gProcess) gProcess(maxMilliseconds);
}
}  // namespace qd57::hooks

using Clock = std::chrono::steady_clock;

// Zero, negative and NaN seconds all return at once, because the test is written as !(seconds >
// 0). For 0.01 s the end is 10 ms ahead: the thread sleeps until 9.7 ms, then yields for the last
// 0.3 ms.
void Delay(double seconds) {
    if (!(seconds > 0)) return;
    // The pause runs from the call: painting a pop-up up during blocking work (so that it is
    // still seen to move) is done within it, not added to it.
    auto end = Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    qd57::hooks::KeepPainted();
    // The system's sleep overshoots by a tenth of a millisecond or more, which adds up over a
    // run of short pauses: sleep to just before the end, then yield until it.
    auto early = end - std::chrono::microseconds(300);
    if (Clock::now() < early) std::this_thread::sleep_until(early);
    while (Clock::now() < end) std::this_thread::yield();
}

// Off the user-interface thread this is a plain Delay. On it, the loop hands the remaining time to
// the event hook as its budget and sleeps 1 ms between passes. Because it is a do-while, even a
// zero pause processes events once.
void DelayWithEventProcessing(double seconds) {
    if (!qd57::hooks::OnUiThread()) {
        Delay(seconds);
        return;
    }
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    do {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // The cast to milliseconds truncates, and the max keeps the budget at 0 once the end has
        // passed.
        qd57::hooks::ProcessEvents(static_cast<int>(std::max<long long>(0, left.count())));
        if (Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < end);
}

// ---- program launch ---------------------------------------------------------------------------
namespace {
// ended caches the reaped state, so waitpid is not called again on a process that has already been
// collected.
struct Launched {
    pid_t pid;
    bool ended;
};
std::mutex gLaunchMutex;
std::map<int, Launched> gLaunched;
int gNextLaunchHandle = 1;

// True only for a regular file that the caller may execute.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}
}  // namespace

// windowState is ignored. The path is mapped first; if that name is not executable but ends in
// ".exe", the suffix is dropped and the shorter name is tried. Any failure returns -1 and leaves
// *handle unchanged.
int LaunchExecutableEx(const char* path, int /*windowState*/, int* handle) {
    if (!path || !*path) return -1;
    std::string program = qd57::MapWindowsPath(path);
    if (!IsExecutableFile(program) && program.size() > 4 &&
        program.compare(program.size() - 4, 4, ".exe") == 0) {
        program.resize(program.size() - 4);
    }
    if (!IsExecutableFile(program)) return -1;
    // A bare name would be searched on PATH by the shell; we mean a file relative to the
    // working directory, so make that explicit.
    if (program.find('/') == std::string::npos) program = "./" + program;
    // The program gets only its own name as an argument.
    char* argv[] = {program.data(), nullptr};
    // An automation script drives this program only: the started one gets none.
    std::vector<char*> env;
    // The vector holds borrowed pointers into environ and is needed only for the posix_spawn call.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "UI_SCRIPT=", 10) != 0) env.push_back(*e);
    env.push_back(nullptr);
    pid_t pid = 0;
    // A handle is taken only after the spawn succeeds.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
    std::lock_guard<std::mutex> lock(gLaunchMutex);
    int h = gNextLaunchHandle++;
    gLaunched[h] = Launched{pid, false};
    if (handle) *handle = h;
    return 0;
}

// An unknown or retired handle reports 1. waitpid with WNOHANG returns 0 while the child runs.
// ECHILD, which means the child is not ours to reap, also counts as ended. Any other error leaves
// the answer at 0.
int ExecutableHasTerminated(int handle) {
    std::lock_guard<std::mutex> lock(gLaunchMutex);
    auto it = gLaunched.find(handle);
    if (it == gLaunched.end()) return 1;
    if (!it->second.ended) {
        int status = 0;
        pid_t r = ::waitpid(it->second.pid, &status, WNOHANG);
        if (r == it->second.pid || (r < 0 && errno == ECHILD)) it->second.ended = true;
    }
    return it->second.ended ? 1 : 0;
}

// Only forgets the handle; the process is neither stopped nor reaped. Returns -1 for an unknown
// handle.
int RetireExecutableHandle(int handle) {
    std::lock_guard<std::mutex> lock(gLaunchMutex);
    return gLaunched.erase(handle) ? 0 : -1;
}

// ---- thread pool ------------------------------------------------------------------------------
namespace {
// The map owns each task through a unique_ptr, so the raw pointer given to the thread stays valid
// until the entry is released. The result is written before the release store to done, and a
// reader that sees done through an acquire load also sees the result.
struct PoolTask {
    std::thread thread;
    std::atomic<bool> done{false};
    int result = 0;
    // A function never waited for is joined here rather than left to end the process.
    ~PoolTask() {
        if (thread.joinable()) thread.join();
    }
};
std::mutex gPoolMutex;
std::map<int, std::unique_ptr<PoolTask>> gTasks;
int gNextTaskId = 1;

// The lock is dropped before returning; the pointer stays valid only until the id is released.
PoolTask* FindTask(int id) {
    std::lock_guard<std::mutex> lock(gPoolMutex);
    auto it = gTasks.find(id);
    return it == gTasks.end() ? nullptr : it->second.get();
}
}  // namespace

// The pool argument is ignored. The task enters the map before its thread exists, so its id is
// valid by the time the function runs. If thread creation fails, the entry is removed and -1 is
// returned with *id untouched.
int CmtScheduleThreadPoolFunction(int /*pool*/, ThreadFunctionPtr function, void* data, int* id) {
    if (!function) return -1;
    auto task = std::make_unique<PoolTask>();
    PoolTask* raw = task.get();
    int taskId;
    {
        std::lock_guard<std::mutex> lock(gPoolMutex);
        taskId = gNextTaskId++;
        gTasks[taskId] = std::move(task);
    }
    try {
        raw->thread = std::thread([raw, function, data] {
            raw->result = function(data);
            raw->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {  // no thread to be had
        std::lock_guard<std::mutex> lock(gPoolMutex);
        gTasks.erase(taskId);
        return -1;
    }
    if (id) *id = taskId;
    return 0;
}

// Events are pumped only when the option is set and the caller is on the user-interface thread, up
// to 5 ms per pass with a 1 ms sleep between passes. The function's own result is kept in the task
// and is not returned here.
int CmtWaitForThreadPoolFunctionCompletion(int /*pool*/, int id, int options) {
    PoolTask* task = FindTask(id);
    if (!task) return -1;
    bool processEvents =
        (options & OPT_TP_PROCESS_EVENTS_WHILE_WAITING) && qd57::hooks::OnUiThread();
    while (!task->done.load(std::memory_order_acquire)) {
        if (processEvents) qd57::hooks::ProcessEvents(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The join waits for the thread to exit after it has stored done.
    if (task->thread.joinable()) task->thread.join();
    return 0;
}

// Removes the entry under the lock but joins outside it, so other ids stay reachable while this
// call blocks until a running function returns.
int CmtReleaseThreadPoolFunctionID(int /*pool*/, int id) {
    std::unique_ptr<PoolTask> task;
    {
        std::lock_guard<std::mutex> lock(gPoolMutex);
        auto it = gTasks.find(id);
        if (it == gTasks.end()) return -1;
        task = std::move(it->second);
        gTasks.erase(it);
    }
    if (task->thread.joinable()) task->thread.join();
    return 0;
}

// ---- system queries ---------------------------------------------------------------------------
int FileExists(const char* path, int* size) {
    // Returns 1 and the size when the path exists, 0 when it or a directory on it is missing, and
    // -1 for other failures, with *size set to -1.
    if (size) *size = -1;
    if (!path) return -1;
    struct stat st {};
    if (::stat(qd57::MapWindowsPath(path).c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    if (size) *size = static_cast<int>(st.st_size);
    return 1;
}

namespace {
// The error codes RegReadString returns, and the ones GetGeneralErrorString names.
constexpr int kRegErrNoKey = -6001;
constexpr int kRegErrNoValue = -6002;
constexpr int kRegErrBufferTooSmall = -6003;

// The Windows language id of the locale the user runs under.
std::string LocaleLanguageHex() {
    // The first non-empty variable wins, checked in the order LC_ALL, LC_MESSAGES, LANG. Only the
    // three prefixes below have ids of their own; every other locale, or none at all, gets the
    // last one.
    const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string loc;
    for (const char* v : vars) {
        const char* s = std::getenv(v);
        if (s && *s) {
            loc = s;
            break;
        }
    }
    if (loc.rfind("zh_CN", 0) == 0) return "0804";
    if (loc.rfind("zh_TW", 0) == 0) return "0404";
    if (loc.rfind("zh_HK", 0) == 0) return "0C04";
    return "0409";
}

// A null on either side counts as unequal.
bool SameNoCase(const char* a, const char* b) { return a && b && ::strcasecmp(a, b) == 0; }
}  // namespace

// Answers only one value: any other root key or subkey gives the no-key error, and any other value
// name gives the no-value error; both names are compared without regard to case. *realSize counts
// the terminator, so "0409" gives 5. A null buffer returns 0 with only the size filled in, and a
// buffer that is too small is left untouched.
int RegReadString(unsigned int rootKey, const char* subkey, const char* valueName,
                  unsigned char* buffer, unsigned int bufferSize, unsigned int* realSize) {
    if (rootKey != REGKEY_HKLM ||
        !SameNoCase(subkey, "SYSTEM\\CurrentControlSet\\Control\\Nls\\Language"))
        return kRegErrNoKey;
    if (!SameNoCase(valueName, "InstallLanguage")) return kRegErrNoValue;
    std::string value = LocaleLanguageHex();
    unsigned int need = static_cast<unsigned int>(value.size() + 1);
    if (realSize) *realSize = need;
    if (!buffer) return 0;
    if (bufferSize < need) return kRegErrBufferTooSmall;
    std::memcpy(buffer, value.c_str(), need);
    return 0;
}

// Codes other than 0, the three registry codes and -12 get "Unknown error."
const char* GetGeneralErrorString(int errorCode) {
    switch (errorCode) {
        case 0: return "No error.";
        case kRegErrNoKey: return "The registry key does not exist.";
        case kRegErrNoValue: return "The registry value does not exist.";
        case kRegErrBufferTooSmall: return "The buffer is too small for the registry value.";
        case -12: return "Out of memory.";
        default: return "Unknown error.";
    }
}
