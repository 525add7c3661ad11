/*
 * Supplies the loader core tests with a private temporary folder, whole-file I/O, a socat
 * pseudo-terminal pair and a raw view of one end of that pair. PtyPair links its two terminals
 * into a folder, usually a TempDir. RawEnd opens one of those links raw and non-blocking, and
 * plays the device on the far side. Its Read and Write calls loop over non-blocking system calls
 * and wait in poll between tries, so each call stays within its time limit.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace lctest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and not empty. mkdtemp overwrites the six X characters in
    // place, so it needs a writable, NUL-terminated copy of the pattern.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/loader_core.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // This is the error_code overload, so a failed removal is ignored rather than thrown out of a
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

PtyPair::PtyPair(const std::string& dir) : a(dir + "/a"), b(dir + "/b") {
    std::string left = "pty,raw,echo=0,link=" + a;
    std::string right = "pty,raw,echo=0,link=" + b;
    std::string log = dir + "/socat.log";
    char* argv[] = {const_cast<char*>("socat"),
                    const_cast<char*>("-d"),
                    const_cast<char*>("-d"),
                    left.data(),
                    right.data(),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // socat's standard error (descriptor 2) is sent to socat.log in the folder, so its diagnostics
    // from -d -d land there.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int r = posix_spawnp(&pid_, "socat", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // When the spawn fails, ok_ stays false and pid_ is -1, so the destructor has nothing to stop.
    if (r != 0) {
        pid_ = -1;
        return;
    }
    // Ready once both links resolve to their terminals; bounded wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat st {};
    while (std::chrono::steady_clock::now() < deadline) {
        // stat follows the links, so it succeeds only after socat has created both terminals.
        if (stat(a.c_str(), &st) == 0 && stat(b.c_str(), &st) == 0) {
            ok_ = true;
            return;
        }
        // If socat has already exited, it is reaped here and pid_ is cleared, so the destructor
        // neither kills nor waits on that id.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PtyPair::~PtyPair() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

RawEnd::RawEnd(const std::string& device) {
    // O_NONBLOCK lets Read and Write return at once and do their waiting in poll, bounded by their
    // time limits.
    fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    // Raw mode passes bytes through unchanged, with no echo, line editing or translation.
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
}

RawEnd::~RawEnd() {
    if (fd_ >= 0) close(fd_);
}

Bytes RawEnd::Read(std::size_t n, int timeoutMs) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
        std::uint8_t buffer[256];
        // Each read asks only for the bytes still missing, so Read never takes more than n. For
        // example, with n = 8 and 5 bytes in hand it asks for 3.
        ssize_t r = read(fd_, buffer, std::min(sizeof buffer, n - out.size()));
        if (r > 0) {
            out.insert(out.end(), buffer, buffer + r);
            continue;
        }
        // The deadline covers the whole call, not each read, so poll waits only for the time that
        // is left.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
    return out;
}

bool RawEnd::Write(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = write(fd_, bytes.data() + done, bytes.size() - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
        } else {
            pollfd p{fd_, POLLOUT, 0};
            // A write that makes no progress waits up to 2 s for room. If no room comes, the call
            // returns false, and part of the bytes may already have gone out.
            if (poll(&p, 1, 2000) <= 0) return false;
        }
    }
    return true;
}

}  // namespace lctest
