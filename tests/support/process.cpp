/*
 * Runs a child program for a test. The constructor prepares everything, forks, and the child joins
 * a new process group, redirects its standard streams to files and calls execve; an exec failure
 * comes back through a close-on-exec pipe as an exception. Reap collects the exit status, polling
 * or blocking, and each waiting call polls every 5 ms, rereading the output files whole. Each
 * started object registers its address with the failure log, and Release keeps its output there
 * before letting the program go.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/failure_log.h"

extern char** environ;

namespace qd57::test {
namespace {

constexpr auto kPollInterval = 5ms;

// A name with a slash is used as given; an empty PATH entry stands for the current directory; when
// nothing executable is found the bare name is returned and the start fails on it.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

// The map sorts the names and lets an addition replace an inherited value; an inherited entry
// without '=' is dropped.
std::vector<std::string> BuildEnvironment(const std::map<std::string, std::string>& additions) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [name, value] : additions) env[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

// The pointers point into `strings`, which must stay alive and unchanged until execve; the
// trailing null ends the list as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A signal N becomes 128 + N, so SIGTERM (15) gives 143; any other status gives -1.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// For "a\nb\nc": {a, b}, or {a, b, c} with `partial`; for "a\n" just {a}; an empty text gives no
// lines.
std::vector<std::string> SplitLines(const std::string& text, bool partial) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (partial && start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string ReadFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

Process::Process(std::vector<std::string> argv, ProcessOptions options) {
    if (argv.empty()) throw std::invalid_argument("Process: empty argv");
    stdoutPath_ = options.stdoutPath;
    stderrPath_ = options.stderrPath;
    if (stdoutPath_.empty() || stderrPath_.empty()) {
        outputDir_ = std::make_unique<TempDir>("qd57-proc");
        if (stdoutPath_.empty()) stdoutPath_ = *outputDir_ / "stdout.txt";
        if (stderrPath_.empty()) stderrPath_ = *outputDir_ / "stderr.txt";
    }

    // Everything the child needs is prepared before fork: after it, only system calls.
    const std::string program = FindProgram(argv[0]);
    for (const std::string& word : argv) commandLine_ += (commandLine_.empty() ? "" : " ") + word;
    std::vector<std::string> envStrings = BuildEnvironment(options.env);
    std::vector<char*> argvPtrs = Pointers(argv);
    std::vector<char*> envPtrs = Pointers(envStrings);
    const std::string cwd = options.cwd.string();
    const std::string out = stdoutPath_.string();
    const std::string err = stderrPath_.string();

    // A successful execve closes the close-on-exec write end, so the parent's read sees end of
    // file; a failure writes errno there before _exit(127).
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    pid_ = fork();
    if (pid_ < 0) {
        close(execPipe[0]);
        close(execPipe[1]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        // The child inherits the parent's signal mask through fork and execve, so it is cleared
        // for the program to receive its signals.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0 && o >= 0 && e >= 0 && dup2(in, 0) >= 0 && dup2(o, 1) >= 0 && dup2(e, 2) >= 0 &&
            (cwd.empty() || chdir(cwd.c_str()) == 0))
            execve(program.c_str(), argvPtrs.data(), envPtrs.data());
        const int error = errno;
        (void)!write(execPipe[1], &error, sizeof error);
        _exit(127);
    }
    setpgid(pid_, pid_);  // also here, so that the group exists before any signal to it
    // Without closing its own write end the parent's read would never see end of file and would
    // block after a successful start.
    close(execPipe[1]);
    int childError = 0;
    ssize_t n;
    while ((n = read(execPipe[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    close(execPipe[0]);
    // A whole errno value means the start failed: the exited child is reaped and pid_ set to -1
    // before throwing.
    if (n == sizeof childError) {
        Reap(true);
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(childError));
    }
    // Registration is by address, so the move constructor registers the new object again.
    WatchProcess(this);
}

Process::~Process() {
    Release();
    UnwatchProcess(this);
}

// Ends the program and keeps its output for a failure message, before this object forgets it.
void Process::Release() {
    // A moved-from or never-started object holds pid_ -1 and has nothing to end.
    if (pid_ <= 0) return;
    if (!exitCode_) terminate();
    KeepOutputOf(*this);
}

Process::Process(Process&& other) noexcept
    : pid_(other.pid_),
      exitCode_(other.exitCode_),
      commandLine_(std::move(other.commandLine_)),
      outputDir_(std::move(other.outputDir_)),
      stdoutPath_(std::move(other.stdoutPath_)),
      stderrPath_(std::move(other.stderrPath_)) {
    // With pid_ -1 the moved-from object's Release does nothing; it still unregisters its own
    // address when destroyed.
    other.pid_ = -1;
    WatchProcess(this);
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The program held so far is ended and its output kept before the other's is taken over;
        // this object stays registered under its address.
        Release();
        pid_ = other.pid_;
        exitCode_ = other.exitCode_;
        commandLine_ = std::move(other.commandLine_);
        outputDir_ = std::move(other.outputDir_);
        stdoutPath_ = std::move(other.stdoutPath_);
        stderrPath_ = std::move(other.stderrPath_);
        other.pid_ = -1;
    }
    return *this;
}

void Process::Reap(bool block) {
    // Once exitCode_ is set the child is already reaped, and waiting for it again would fail.
    if (pid_ <= 0 || exitCode_) return;
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    // With WNOHANG a still-running child makes waitpid return 0, which leaves exitCode_ empty.
    if (r == pid_) exitCode_ = DecodeStatus(status);
}

bool Process::running() {
    Reap(false);
    return pid_ > 0 && !exitCode_;
}

std::optional<int> Process::waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPollInterval);
    // Empty when the deadline passed with the program still running.
    return exitCode_;
}

int Process::terminate(std::chrono::milliseconds grace) {
    if (running()) {
        // The negative pid signals the whole process group, so programs the child started end too.
        kill(-pid_, SIGTERM);
        if (!waitExit(grace)) {
            kill(-pid_, SIGKILL);
            Reap(true);
        }
    }
    return exitCode_.value_or(-1);
}

std::string Process::stdoutText() const { return ReadFileText(stdoutPath_); }
std::string Process::stderrText() const { return ReadFileText(stderrPath_); }
std::vector<std::string> Process::stdoutLines() const { return SplitLines(stdoutText()); }

std::optional<std::string> Process::waitForLine(const LinePredicate& match,
                                                std::chrono::milliseconds timeout, size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Whether it still ran is asked before reading, so that its last lines are seen.
        const bool alive = running();
        const std::vector<std::string> lines = stdoutLines();
        // Each poll rereads the whole output; `from` only skips lines a caller has already seen.
        for (size_t i = from; i < lines.size(); ++i)
            if (match(lines[i])) return lines[i];
        if (!alive || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::optional<std::string> Process::waitForLine(const std::regex& pattern,
                                                std::chrono::milliseconds timeout, size_t from) {
    // The lambda holds `pattern` by reference; it runs only within this call.
    return waitForLine([&](const std::string& line) { return std::regex_search(line, pattern); },
                       timeout, from);
}

}  // namespace qd57::test
