// The simulator's TCP side with many clients: a stalled client or a late reply holds up no
// other, client descriptors beyond select()'s reach are served, and at the file limit new
// connections are refused while the others go on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "raw_tcp.h"
#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace ll = drive_sim::logline;
using Bytes = std::vector<uint8_t>;

// The reply to TcpReadRequest(transaction, 1, reg, 1) when the register holds `value`.
Bytes OneRegisterReply(uint16_t transaction, uint16_t value) {
    return {static_cast<uint8_t>(transaction >> 8),
            static_cast<uint8_t>(transaction & 0xFF),
            0x00,
            0x00,
            0x00,
            0x05,
            0x01,
            0x03,
            0x02,
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value & 0xFF)};
}

// Reads register `reg` on `c` and returns whether the reply was `value`'s.
bool ReadsValue(RawTcp& c, uint16_t transaction, uint16_t reg, uint16_t value) {
    if (!c.write(TcpReadRequest(transaction, 1, reg, 1))) return false;
    return c.read(11, 5s) == OneRegisterReply(transaction, value);
}

// User and system time the process has used so far, from /proc.
std::chrono::milliseconds CpuTime(pid_t pid) {
    const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stol(field);  // utime, stime
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// Sets the soft limit of open files for this process (and so for the programs it starts).
class FileLimit {
  public:
    explicit FileLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit r = saved_;
        r.rlim_cur = std::min(soft, saved_.rlim_max);
        set_ = setrlimit(RLIMIT_NOFILE, &r) == 0 ? r.rlim_cur : saved_.rlim_cur;
    }
    ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    rlim_t value() const { return set_; }

  private:
    rlimit saved_{};
    rlim_t set_ = 0;
};

TEST(SimClients, StalledClientAndLateReplyHoldUpNoOther) {
    DriveSim sim = DriveSim::Tcp({"--set", "5=55", "--set", "200=7", "--delay", "200,ms=600000"});
    RawTcp late(sim.port());
    RawTcp stalled(sim.port());
    RawTcp other(sim.port());
    ASSERT_TRUE(late.ok() && stalled.ok() && other.ok());
    ASSERT_TRUE(late.write(TcpReadRequest(1, 1, 200, 1)));
    ASSERT_TRUE(sim.waitForLog(ll::FaultDelay(200, 600000)));
    const Bytes request = TcpReadRequest(2, 1, 5, 1);
    ASSERT_TRUE(stalled.write(std::span(request).first(6)));

    for (uint16_t t = 1; t <= 20; ++t) ASSERT_TRUE(ReadsValue(other, t, 5, 55)) << "request " << t;
    // the late reply is still not out, and the stalled client got nothing
    EXPECT_FALSE(late.readable());
    EXPECT_FALSE(stalled.readable());
    // the rest of the stalled request is taken as the same request
    ASSERT_TRUE(stalled.write(std::span(request).subspan(6)));
    EXPECT_EQ(stalled.read(11, 5s), OneRegisterReply(2, 55));
}

TEST(SimClients, ClientDescriptorsBeyondSelectAreServed) {
    constexpr int kClients = 2000;
    FileLimit limit(4096);
    if (limit.value() < kClients + 100)
        GTEST_SKIP() << "the file limit of this system is " << limit.value() << ", below the "
                     << kClients + 100 << " this test needs";
    DriveSim sim = DriveSim::Tcp({"--set", "9=99"});
    std::vector<RawTcp> clients;
    clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back(sim.port());
        ASSERT_TRUE(clients.back().ok()) << "connection " << i;
    }
    ASSERT_TRUE(sim.waitForLog(ll::Connect(kClients), 20s));
    // the newest connections have the highest descriptors in the simulator
    for (int i = kClients - 1; i >= 0; i -= 97)
        ASSERT_TRUE(ReadsValue(clients[i], static_cast<uint16_t>(i), 9, 99)) << "client " << i;
    EXPECT_TRUE(sim.process().running());
}

TEST(SimClients, AtTheFileLimitNewConnectionsAreRefusedAndOthersServed) {
    constexpr int kTries = 60;
    std::optional<DriveSim> started;
    {
        FileLimit limit(40);  // the simulator starts with it
        started.emplace(DriveSim::Tcp({"--set", "3=33"}));
    }
    DriveSim& sim = *started;
    std::vector<std::unique_ptr<RawTcp>> clients;
    for (int i = 0; i < kTries; ++i) {
        clients.push_back(std::make_unique<RawTcp>(sim.port()));
        ASSERT_TRUE(clients.back()->ok()) << "connection " << i;
    }
    std::vector<size_t> served;
    size_t refused = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
        if (ReadsValue(*clients[i], static_cast<uint16_t>(i), 3, 33))
            served.push_back(i);
        else if (clients[i]->closedByPeer(5s))
            ++refused;
    }
    EXPECT_EQ(served.size() + refused, static_cast<size_t>(kTries));
    ASSERT_GE(served.size(), 10u);
    ASSERT_GE(refused, 1u);
    size_t refusals = 0;
    for (const auto& l : sim.logLines()) refusals += l == ll::RefuseFileLimit();
    EXPECT_EQ(refusals, refused);
    // with no descriptor left it waits instead of trying again and again: over a while it
    // spends a small part of it on the CPU (a loop that spins would spend nearly all of it)
    const auto cpuBefore = CpuTime(sim.process().pid());
    RawTcp beyond(sim.port());
    EXPECT_TRUE(beyond.closedByPeer(5s));
    std::this_thread::sleep_for(400ms);
    EXPECT_LT(CpuTime(sim.process().pid()) - cpuBefore, 200ms);

    // room again once clients leave; those still connected were served all along
    // (connections are accepted in the order they were made, so the first ones served are
    // clients 1, 2 and 3)
    const size_t from = sim.logCount();
    for (int k = 0; k < 3; ++k) clients[served[k]].reset();
    for (int id = 1; id <= 3; ++id) ASSERT_TRUE(sim.waitForLog(ll::Disconnect(id), 5s, from));
    RawTcp again(sim.port());
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(ReadsValue(again, 500, 3, 33));
    EXPECT_TRUE(ReadsValue(*clients[served.back()], 501, 3, 33));
}

}  // namespace
