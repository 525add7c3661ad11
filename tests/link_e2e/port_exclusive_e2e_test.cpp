// One serial port, two programs: while the configurator's RTU link is open, the loader cannot
// open its port and erases nothing; once the link is closed, it can; while the loader holds
// the port, the configurator's open fails; and a port that either program let go can be
// opened again by the same user. Run as an unprivileged user: root opens a tty in exclusive
// mode anyway.
#include <gtest/gtest.h>

#include <regex>

#include "loader_fixture.h"
#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace ll = drive_sim::logline;

const char* const kCheckPort = "请检查端口设置！";
const char* const kConnected = "连接成功！";
const char* const kSuccess = "更新成功！请掉电后再重新上电！";
constexpr int kPort = 5;

// A drive on one end of a pty pair; both programs name the other end COM 5.
struct OnePort {
    OnePort() : sim(DriveSim::Rtu(pty.a())) {
        loader.writeDriveFile("fw.hex", loader_e2e::HexFile(loader_e2e::TestFirmware()));
        loader.writeProperties("D:\\fw.hex", kPort);
        quillon.env["QD57_COM5"] = pty.b();
    }
    std::map<std::string, std::string> loaderEnv() const { return {{"QD57_COM5", pty.b()}}; }
    Process startQuillon(const std::string& script) {
        return StartProgram(quillon.work / "Quillon", quillon.work, quillonRun.path(), script,
                            quillon.env);
    }
    bool simSaw(const std::string& prefix) const {
        for (const auto& l : sim.logLines())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }

    PtyPair pty;
    DriveSim sim;
    Workplace quillon{"port-exclusive"};
    TempDir quillonRun{"port-exclusive-run"};
    loader_e2e::LoaderHome loader;
};

const std::string kOpenRtu = "press 6 13\ncommit 5/2/0 2 5\npress 5/2/0 6\nprint 5/2/0 6\n";

// A programming run to `last`, its log printed, then OK and the end.
std::string LoaderRun(const std::string& last, const std::string& hold = "") {
    return "press 1 24\nwaitfor 2 2 \"" + last + "\" 20000\nprint 2 2\n" + hold +
           "waitfor 2 3 dimmed 0 5000\npress 2 3\nclose 1\n";
}

TEST(PortExclusive, LoaderCannotOpenThePortOfAnOpenLinkAndCanOnceItIsClosed) {
    {
        // The configurator is ended while it holds the port: a pseudo-terminal keeps the
        // exclusive mode then (a serial port drops it with its last close), so the second
        // half has a line of its own.
        OnePort port;
        Process quillon = port.startQuillon(kOpenRtu + "wait 60000\nclose 6\n");
        ASSERT_TRUE(quillon.waitForLine(std::regex("^5/2/0 6 = 1$"), 20s)) << quillon.stdoutText();
        const RunResult r = port.loader.run(LoaderRun(kCheckPort), port.loaderEnv());
        ASSERT_EQ(r.exitCode, 0) << Dump(r);
        const auto log = loader_e2e::Printed(r, "2 2");
        ASSERT_FALSE(log.empty()) << Dump(r);
        EXPECT_EQ(log.back(), kCheckPort);
        EXPECT_EQ(std::find(log.begin(), log.end(), kConnected), log.end()) << Dump(r);
        // nothing of the loader reached the drive: no boot-loader switch, no erase
        EXPECT_FALSE(port.simSaw(ll::Write(1, drive_sim::kRegEnterBoot, 1)));
        EXPECT_FALSE(port.simSaw("ERASE"));
        quillon.terminate();
    }
    // closed again (a connect hides the setup panel: it is opened once more), the link lets the
    // port go while the configurator goes on running
    OnePort port;
    Process quillon =
        port.startQuillon(kOpenRtu + "press 6 13\npress 5/2/0 6\nprint 6 2\nwait 60000\nclose 6\n");
    ASSERT_TRUE(quillon.waitForLine(std::regex("^6 2 \\[0\\] = ModBus/RTU Close$"), 20s))
        << quillon.stdoutText();
    const RunResult r = port.loader.run(LoaderRun(kSuccess), port.loaderEnv());
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    const auto log = loader_e2e::Printed(r, "2 2");
    ASSERT_FALSE(log.empty()) << Dump(r);
    EXPECT_EQ(log.back(), kSuccess);
    quillon.terminate();
}

TEST(PortExclusive, LinkCannotOpenThePortTheLoaderHolds) {
    OnePort port;
    // the loader keeps its port from the connect until OK ends the run
    TempDir loaderRun("port-exclusive-loader");
    auto env = port.loaderEnv();
    env["QD57_DRIVE_D"] = port.loader.drive().string();
    env["QD57_DRIVE_C"] = (port.loader.root() / "C").string();
    Process loader = StartProgram(DistDir() / "DSP" / "Orvane Loader", port.loader.root(),
                                  loaderRun.path(), LoaderRun(kSuccess, "wait 60000\n"), env);
    ASSERT_TRUE(
        loader.waitForLine(std::regex(std::string("^2 2 \\[[0-9]+\\] = ") + kSuccess + "$"), 30s))
        << loader.stdoutText();
    const RunResult r = port.quillon.run(kOpenRtu + "print 5 visible\nprint 6 2\nclose 6\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(AllPrinted(r, "5/2/0 6"), std::vector<std::string>{"0"}) << Dump(r);
    EXPECT_EQ(AllPrinted(r, "5 visible"), std::vector<std::string>{"1"});
    EXPECT_EQ(AllPrinted(r, "6 2 [0]"),
              std::vector<std::string>{"Connection failed: COM port setup failed."});
    loader.terminate();
}

// Two loader runs in a row, each its own program, then the configurator's RTU link: each finds
// the port free that the one before let go.
TEST(PortExclusive, ThePortIsFreeAgainAfterEachLoaderRunAndForTheLink) {
    OnePort port;
    for (int run = 0; run < 2; ++run) {
        const RunResult r = port.loader.run(LoaderRun(kSuccess), port.loaderEnv());
        ASSERT_EQ(r.exitCode, 0) << Dump(r);
        const auto log = loader_e2e::Printed(r, "2 2");
        ASSERT_FALSE(log.empty()) << Dump(r);
        EXPECT_EQ(log.back(), kSuccess) << "run " << run << "\n" << Dump(r);
    }
    const RunResult r = port.quillon.run(kOpenRtu + "print 6 2\nclose 6\n");
    ASSERT_EQ(r.exitCode, 0) << Dump(r);
    EXPECT_EQ(AllPrinted(r, "5/2/0 6"), std::vector<std::string>{"1"}) << Dump(r);
}

}  // namespace
