// The README's try-out: the sample firmware file of build/dist programmed into the simulated
// drive over a pty pair, with the port chosen as the README says (COM3).
#include <gtest/gtest.h>

#include "loader_fixture.h"

namespace loader_e2e {
namespace {

TEST(LoaderSample, SampleFirmwareProgramsOverThePtyPair) {
    LoaderHome home;
    PtyPair pty;
    const fs::path records = home.root() / "records.txt";
    DriveSim sim = DriveSim::Rtu(pty.a(), {"--records", records.string()});
    const fs::path sample = DistDir() / "sample-firmware.hex";
    RunResult r = home.run(
        "commit 1 7 3\n"
        "answer file " +
            sample.string() +
            "\n"
            "press 1 23\n"
            "press 1 24\n"
            "waitfor 2 2 \"更新成功！请掉电后再重新上电！\" 20000\n"
            // OK is given back once the run has ended, after its last line
            "waitfor 2 3 dimmed 0 5000\n"
            "print 1 11\npress 2 3\nclose 1\n",
        {{"QD57_COM3", pty.b()}});
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(r.stderrText.find("script "), std::string::npos) << r.stderrText;
    EXPECT_EQ(Printed(r, "1 11"), std::vector<std::string>{"1"});
    // four data records, then the end record, reached the drive
    const std::vector<std::string> got = SplitLines(ReadFileText(records));
    ASSERT_EQ(got.size(), 6u) << ReadFileText(records);
    EXPECT_EQ(got[1].substr(0, 8), "00 6000 ");
    EXPECT_EQ(got[5], "01 0000");
}

}  // namespace
}  // namespace loader_e2e
