// The plausible drive that scripts/run.sh starts: the sample parameter file and --live.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "modbus_client.h"
#include "support/e2e.h"

namespace {

using namespace qd57::test;

std::string Sample() { return (DistDir() / "sample-drive.ovset").string(); }

int32_t Position(const uint16_t* regs) { return static_cast<int32_t>(regs[8] | regs[9] << 16); }

TEST(SimLive, SampleDriveHasAKnownModelAVersionAndParameters) {
    DriveSim sim = DriveSim::Tcp({"--params", Sample()});
    ModbusClient c = ConnectTcp(sim.port(), 500);
    ASSERT_TRUE(c);
    uint16_t regs[100];
    ASSERT_EQ(modbus_read_registers(c.get(), 0, 100, regs), 100);
    EXPECT_EQ(regs[93 - 0], 0x103);  // a model whose pages show every control
    EXPECT_EQ(regs[94], 123);        // firmware 1.23
    // commands stay 0: reading the drive must not save, reset, move or enter the boot loader
    for (int reg : {18, 85, 90, 91, 92}) EXPECT_EQ(regs[reg], 0) << reg;
    // parameters on every page
    for (int reg : {17, 24, 30, 40, 47, 60, 70}) EXPECT_NE(regs[reg], 0) << reg;
    // without --live the drive stands still
    uint16_t again[16];
    ASSERT_EQ(modbus_read_registers(c.get(), 0, 16, again), 16);
    EXPECT_EQ(Position(again), Position(regs));
    EXPECT_EQ(again[0], regs[0]);
}

TEST(SimLive, LiveDriveMovesWithinItsStrokeAndReportsRunning) {
    DriveSim sim = DriveSim::Tcp({"--params", Sample(), "--live"});
    ModbusClient c = ConnectTcp(sim.port(), 500);
    ASSERT_TRUE(c);
    uint16_t first[16], now[16];
    ASSERT_EQ(modbus_read_registers(c.get(), 0, 16, first), 16);
    bool moved = false;
    for (int i = 0; i < 300 && !moved; ++i) {  // at most 3 s; it moves 20 pulses per ms
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(modbus_read_registers(c.get(), 0, 16, now), 16);
        moved = Position(now) != Position(first);
    }
    ASSERT_TRUE(moved);
    for (const uint16_t* r : {first, now}) {
        EXPECT_LE(std::abs(Position(r)), 50000);
        EXPECT_EQ(r[0] & 0x0001, 1) << "running";
        EXPECT_EQ(r[0] & ~0x01FF, 0) << "only the nine status bits";
        EXPECT_EQ(r[2] & ~0x003F, 0);
        EXPECT_NE(r[2], 0) << "an input is lit";
        EXPECT_EQ(r[3], 0) << "no alarm";
        EXPECT_NEAR(r[11], 24000, 100) << "bus voltage in mV";
    }
    // the parameters and the identity are the sample's still
    uint16_t id[2];
    ASSERT_EQ(modbus_read_registers(c.get(), 93, 2, id), 2);
    EXPECT_EQ(id[0], 0x103);
    EXPECT_EQ(id[1], 123);
}

}  // namespace
