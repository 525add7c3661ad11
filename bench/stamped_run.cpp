/*
 * Starts a program as a child in its own process group, with standard input from /dev/null,
 * standard error in a file and standard output on a pipe. Each complete output line is stamped
 * with the milliseconds since just before the fork. The parent polls the pipe until end of output
 * or the timeout, then reaps the child, ending its group with SIGTERM and later SIGKILL when it
 * overstays. StampsOf picks the stamps of lines with a given start, and Median and Largest
 * summarise them.
 */
#include "stamped_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls every 5 ms until the child has exited or `grace` runs out. Gives the exit code, 128 plus
// the signal number for a child ended by a signal (SIGTERM, 15, gives 143), or -2 when it is still
// running.
int Reap(pid_t pid, std::chrono::milliseconds grace) {
    const auto deadline = Clock::now() + grace;
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() >= deadline) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

StampedRun RunStamped(const fs::path& program, const fs::path& cwd, const std::string& script,
                      const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds timeout) {
    qd57::test::TempDir run("qd57-bench-run");
    const fs::path scriptPath = run / "script.txt";
    std::ofstream(scriptPath) << script;
    const fs::path runtimeDir = run / "xdg-runtime";
    fs::create_directory(runtimeDir);
    // replace leaves the directory at exactly owner read, write and search, with no group or other
    // bits.
    fs::permissions(runtimeDir, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path stderrPath = run / "stderr.txt";

    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::map<std::string, std::string> all{
        {"UI_SCRIPT", scriptPath.string()},
        {"QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen"},
        {"XDG_RUNTIME_DIR", runtimeDir.string()}};
    // Applied after the defaults, so any entry of `env` overrides them.
    for (const auto& [k, v] : env) all[k] = v;

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        for (const auto& [k, v] : all) setenv(k.c_str(), v.c_str(), 1);
        // 126 here and 127 after a failed exec reach the caller as exit codes through Reap.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        int in = open("/dev/null", O_RDONLY);
        int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err, 2);
        const std::string p = program.string();
        execl(p.c_str(), p.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Set in both processes, whichever runs first, so the group exists before kill(-pid) can
    // target it.
    setpgid(pid, pid);
    // Without closing the parent's copy of the write end, read would never see end of output.
    close(out[1]);

    StampedRun result;
    std::string partial;
    const auto deadline = start + timeout;
    bool timedOut = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // A poll timeout or an interrupted poll goes round again, and the loop top then checks the
        // deadline.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[8192];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;  // end of output: the program has ended or closed it
        // One stamp per read: lines that arrive in the same read share it, and text after the last
        // newline is never recorded.
        const double now = MsSince(start);
        partial.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
            result.lines.push_back({now, partial.substr(0, nl)});
            partial.erase(0, nl + 1);
        }
    }
    close(out[0]);
    if (timedOut) {
        kill(-pid, SIGTERM);
        // SIGTERM first, then SIGKILL if the group has not gone within 3 s.
        if (Reap(pid, std::chrono::seconds(3)) == -2) {
            kill(-pid, SIGKILL);
            Reap(pid, std::chrono::seconds(3));
        }
        result.exitCode = -1;
    } else {
        result.exitCode = Reap(pid, std::chrono::seconds(10));
        if (result.exitCode == -2) {
            kill(-pid, SIGKILL);
            Reap(pid, std::chrono::seconds(3));
            result.exitCode = -1;
        }
    }
    std::ifstream err(stderrPath);
    std::ostringstream text;
    text << err.rdbuf();
    result.stderrText = text.str();
    return result;
}

std::vector<double> StampsOf(const StampedRun& run, const std::string& head) {
    std::vector<double> out;
    for (const auto& l : run.lines)
        if (l.text.rfind(head, 0) == 0) out.push_back(l.ms);
    return out;
}

// Sorts a copy; for {4, 1, 3, 2} the sorted 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Largest(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

}  // namespace bench
