// A click is answered without waiting for an answer of the X server: a busy machine may keep
// the server from running for milliseconds at a time, and a program that waits for it there
// answers every click that late. The program reaches the server through a relay that holds back
// the server's answers to requests (and all that comes after one) while it is told to; the
// program still takes a click and carries out what follows it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "x_session.h"

namespace {

using namespace qd57::test;
using namespace std::chrono_literals;

// A display of its own (a number no other server holds, kept bound) relaying every connection
// to the server's. From the server to the program it passes the connection's setup, then one
// message at a time: events and errors are 32 bytes, replies (type 1) and generic events (35)
// say how much more follows. While holding, it stops at the first reply.
class ReplyGate {
  public:
    explicit ReplyGate(const std::string& serverDisplay)
        : server_("/tmp/.X11-unix/X" + serverDisplay.substr(1)) {
        for (int n = 700; n < 1000 && display_.empty(); ++n) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            // the abstract name too: a client tries it first
            const int abstract = Listen('\0' + path);
            if (abstract < 0) continue;
            const int file = Listen(path);
            if (file < 0) {
                ::close(abstract);
                continue;
            }
            listeners_ = {abstract, file};
            path_ = path;
            display_ = ":" + std::to_string(n);
        }
        if (display_.empty()) throw std::runtime_error("no free display number for the relay");
        if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
        thread_ = std::thread([this] { run(); });
    }
    ~ReplyGate() {
        stop_ = true;
        (void)!::write(wake_[1], "x", 1);
        thread_.join();
        for (int fd : listeners_) ::close(fd);
        for (auto& l : links_) ::close(l.client), ::close(l.server);
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::unlink(path_.c_str());
    }
    const std::string& display() const { return display_; }
    void hold(bool on) {
        holding_ = on;
        (void)!::write(wake_[1], "x", 1);
    }
    // Replies the program asked for and has not been given while holding.
    size_t held() {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (auto& l : links_) n += l.replyWaiting;
        return n;
    }

  private:
    struct Link {
        int client, server;
        std::vector<unsigned char> toClient;  // read from the server, not passed on yet
        std::vector<int> files;               // passed by the server along with it
        bool setupDone = false;
        bool replyWaiting = false;
    };

    static int Listen(const std::string& name) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, name.data(), name.size());
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    int connectServer() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, server_.data(), server_.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    static uint32_t Le(const unsigned char* p, int bytes) {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
        return v;
    }
    // Reads what came, with the files passed along (shared memory goes both ways so).
    static ssize_t Read(int fd, char* buf, size_t size, std::vector<int>* files) {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)];
        iovec io{buf, size};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &m, MSG_CMSG_CLOEXEC);
        if (n <= 0) return n;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                    int file;
                    std::memcpy(&file, CMSG_DATA(c) + i * sizeof(int), sizeof file);
                    files->push_back(file);
                }
        return n;
    }
    // Writes all of it, the files with its first bytes (then closed here).
    static bool Write(int fd, const unsigned char* data, size_t size, std::vector<int>* files) {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)];
        for (size_t done = 0; done < size;) {
            iovec io{const_cast<unsigned char*>(data) + done, size - done};
            msghdr out{};
            out.msg_iov = &io;
            out.msg_iovlen = 1;
            if (!files->empty()) {
                out.msg_control = control;
                out.msg_controllen = CMSG_SPACE(sizeof(int) * files->size());
                cmsghdr* c = CMSG_FIRSTHDR(&out);
                c->cmsg_level = SOL_SOCKET;
                c->cmsg_type = SCM_RIGHTS;
                c->cmsg_len = CMSG_LEN(sizeof(int) * files->size());
                std::memcpy(CMSG_DATA(c), files->data(), sizeof(int) * files->size());
            }
            const ssize_t w = ::sendmsg(fd, &out, MSG_NOSIGNAL);
            for (int file : *files) ::close(file);
            files->clear();
            if (w <= 0) return false;
            done += static_cast<size_t>(w);
        }
        return true;
    }
    // Passes on the complete messages the gate lets through.
    void pass(Link& l) {
        size_t at = 0;
        l.replyWaiting = false;
        for (;;) {
            const unsigned char* m = l.toClient.data() + at;
            const size_t left = l.toClient.size() - at;
            size_t size = 0;
            if (!l.setupDone) {
                if (left < 8) break;
                size = 8 + 4 * Le(m + 6, 2);
            } else {
                if (left < 32) break;
                const int type = m[0] & 0x7f;
                size = 32 + (type == 1 || type == 35 ? 4 * size_t{Le(m + 4, 4)} : 0);
                if (type == 1 && holding_) {
                    l.replyWaiting = true;
                    break;
                }
            }
            if (left < size) break;
            if (!Write(l.client, m, size, &l.files)) return;
            l.setupDone = true;
            at += size;
        }
        l.toClient.erase(l.toClient.begin(), l.toClient.begin() + static_cast<long>(at));
    }
    void run() {
        while (!stop_) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
            for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
            {
                std::lock_guard lock(mutex_);
                for (auto& l : links_) {
                    fds.push_back({l.client, POLLIN, 0});
                    fds.push_back({l.server, POLLIN, 0});
                }
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            char buf[65536];
            if (fds[0].revents) (void)!::read(wake_[0], buf, sizeof buf);
            std::lock_guard lock(mutex_);
            for (size_t i = 1; i <= listeners_.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client < 0 ? -1 : connectServer();
                if (server < 0) {
                    if (client >= 0) ::close(client);
                    continue;
                }
                links_.push_back({client, server});
            }
            for (size_t k = 0, f = 1 + listeners_.size(); k < links_.size() && f < fds.size();
                 ++k, f += 2) {
                Link& l = links_[k];
                if (fds[f].revents & (POLLIN | POLLHUP)) {  // the program's requests go on at once
                    std::vector<int> files;
                    const ssize_t n = Read(l.client, buf, sizeof buf, &files);
                    if (n > 0)
                        Write(l.server, reinterpret_cast<unsigned char*>(buf),
                              static_cast<size_t>(n), &files);
                }
                if (fds[f + 1].revents & (POLLIN | POLLHUP)) {
                    const ssize_t n = Read(l.server, buf, sizeof buf, &l.files);
                    if (n > 0) l.toClient.insert(l.toClient.end(), buf, buf + n);
                }
                pass(l);
            }
        }
    }

    std::string server_, path_, display_;
    std::vector<int> listeners_;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<Link> links_;
    std::atomic<bool> holding_{false}, stop_{false};
    std::thread thread_;
};

TEST(XServerWait, AClickIsAnsweredWhileTheServerAnswersNothing) {
    XServer x(1920, 1080);
    ReplyGate gate(x.display());
    // The auto-poll switch (without a link it reads nothing): clicked on by X input, once as
    // the server answers (Qt asks it about the pointer at its first input) and once while it
    // does not, each click lets the script go on; then the script clicks it as its own input.
    OnDisplay q(x,
                "print 6/15/0 4 screen\nwaitfor 6/15/0 4 1 60000\nprint 6/15/0 4\n"
                "waitfor 6/15/0 4 0 60000\npress 6/15/0 4\nprint 6/15/0 4\nwait 60000\n"
                "close 6\n",
                "Quillon", "zh_CN.UTF-8", gate.display());
    const Rect toggle = ParseRect(q.printed("6/15/0 4 screen"));
    ASSERT_GT(toggle.w, 0) << q.app->stdoutText() << q.app->stderrText();
    x.click(toggle);
    ASSERT_EQ(q.printed("6/15/0 4"), "1") << q.app->stdoutText() << q.app->stderrText();
    gate.hold(true);
    x.click(toggle);
    const std::string answer = q.printed("6/15/0 4", 1);
    const size_t held = gate.held();
    gate.hold(false);
    EXPECT_EQ(answer, "1") << "the clicks were not answered while the X server's answers were "
                              "held back ("
                           << held << " connection(s) waiting for one)\n"
                           << q.app->stdoutText() << q.app->stderrText();
    q.app->terminate();
}

}  // namespace
