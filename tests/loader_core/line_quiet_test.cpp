#include "rs232/line_quiet.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Both ends of a local stream: the test writes on one, the wait reads the other.
struct Line {
    Line() { ok = ::socketpair(AF_UNIX, SOCK_STREAM, 0, fd) == 0; }
    ~Line() {
        if (!ok) return;
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void Send(const char* bytes, size_t n) const {
        ASSERT_EQ(::write(fd[1], bytes, n), ssize_t(n));
    }
    int fd[2] = {-1, -1};
    bool ok = false;
};

TEST(LineQuiet, BytesWaitingWhenTheSilenceIsAlreadyOverAreReadAndWaitedOut) {
    Line line;
    ASSERT_TRUE(line.ok);
    line.Send("late reply", 10);
    const auto start = Clock::now();
    // Nothing left of the first silence: what waits arrived after it began, so the whole
    // silence is waited out again after it.
    EXPECT_EQ(qd57::DiscardUntilQuiet(line.fd[0], 0.0, 0.05, 5.0), 10);
    EXPECT_GE(SecondsSince(start), 0.05);
    char c;
    EXPECT_EQ(::recv(line.fd[0], &c, 1, MSG_DONTWAIT), -1) << "everything waiting is thrown away";
}

TEST(LineQuiet, AnEmptyLineWithNoSilenceLeftIsNotWaitedOn) {
    Line line;
    ASSERT_TRUE(line.ok);
    EXPECT_EQ(qd57::DiscardUntilQuiet(line.fd[0], 0.0, 5.0, 60.0), 0);
}

TEST(LineQuiet, ALineThatNeverFallsSilentEndsAtTheLimit) {
    Line line;
    ASSERT_TRUE(line.ok);
    line.Send("x", 1);  // the noise has begun before the wait
    std::atomic<bool> stop{false};
    std::thread noise([&] {
        while (!stop) {
            if (::write(line.fd[1], "x", 1) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto start = Clock::now();
    // A silence far longer than the noise's gaps: only the limit can end the wait.
    const long n = qd57::DiscardUntilQuiet(line.fd[0], 0.0, 10.0, 0.3);
    const double took = SecondsSince(start);
    stop = true;
    noise.join();
    EXPECT_GT(n, 0);
    EXPECT_GE(took, 0.3);
}

TEST(LineQuiet, AClosedLineFails) {
    Line line;
    ASSERT_TRUE(line.ok);
    ::shutdown(line.fd[1], SHUT_WR);
    EXPECT_EQ(qd57::DiscardUntilQuiet(line.fd[0], 0.0, 0.05, 1.0), -1);
}

}  // namespace
