// A parameter file the simulator may not read is a bad command line. Run as an unprivileged
// user (see qd57_unprivileged), for whom the mode bits hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/e2e.h"
#include "support/permissions.h"

namespace {

using namespace qd57::test;
namespace fs = std::filesystem;

TEST(SimParams, UnreadableFileIsRefusedWithExitTwo) {
    ASSERT_TRUE(PermissionsEnforced())
        << "runs held to permissions (qd57_unprivileged): root reads any file";
    TempDir dir;
    const fs::path file = dir / "locked.ovset";
    std::ofstream(file) << std::string(1200, '\0');
    fs::permissions(file, fs::perms::none);
    Process sim({DriveSimPath().string(), "--tcp", "0", "--params", file.string()});
    EXPECT_EQ(sim.waitExit(5s), drive_sim::kExitUsage);
    EXPECT_NE(sim.stderrText().find(file.string() + ": cannot be read"), std::string::npos)
        << sim.stderrText();
    EXPECT_EQ(sim.stdoutText(), "");
}

}  // namespace
