// The simulator's command line: refusals, help, and a clean stop.
#include <gtest/gtest.h>

#include <fstream>

#include "support/e2e.h"

namespace {

using namespace qd57::test;

// A command line the simulator must refuse, with its exit code and a piece of text its error
// output must contain.
struct CliCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string stderrHas;
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

// Option and value errors exit with kExitUsage, including a folder given as the parameter file. A
// parameter file or device that does not exist exits with kExitSetup. "--tcp 0" supplies a
// transport, so the option under test is the one refused.
const CliCase kCliCases[] = {
    {"NoTransport", {}, drive_sim::kExitUsage, "--tcp PORT or --rtu DEVICE"},
    {"UnknownBaudRate",
     {"--rtu", "/dev/null", "--baud", "12345"},
     drive_sim::kExitUsage,
     "libmodbus"},
    {"BadParity", {"--tcp", "0", "--parity", "X"}, drive_sim::kExitUsage, "--parity"},
    {"SetBeyondBank", {"--tcp", "0", "--set", "300=1"}, drive_sim::kExitUsage, "--set"},
    {"DropAfterOnRtu",
     {"--rtu", "/dev/null", "--drop-after", "1"},
     drive_sim::kExitUsage,
     "TCP only"},
    {"BadFaultItem",
     {"--tcp", "0", "--exception", "5,sometimes"},
     drive_sim::kExitUsage,
     "sometimes"},
    {"EveryZero", {"--tcp", "0", "--repeat", "5,every=0"}, drive_sim::kExitUsage, "every=0"},
    {"BytesOfARepeat", {"--tcp", "0", "--repeat", "5,bytes=3"}, drive_sim::kExitUsage, "bytes=3"},
    {"DelayWithoutMs", {"--tcp", "0", "--delay", "5"}, drive_sim::kExitUsage, "ms="},
    {"UnknownOption", {"--tcp", "0", "--fast"}, drive_sim::kExitUsage, "--fast"},
    {"MissingParamFile",
     {"--tcp", "0", "--params", "/nonexistent/x.ovset"},
     drive_sim::kExitSetup,
     "/nonexistent/x.ovset"},
    {"ParamFileIsAFolder",
     {"--tcp", "0", "--params", "/tmp"},
     drive_sim::kExitUsage,
     "/tmp: not a regular file"},
    {"MissingDevice", {"--rtu", "/nonexistent/tty"}, drive_sim::kExitSetup, "/nonexistent/tty"},
};

class SimCli : public testing::TestWithParam<CliCase> {};

TEST_P(SimCli, Refuses) {
    const CliCase& c = GetParam();
    // argv[0] is the simulator's path, followed by the case's options.
    std::vector<std::string> argv{DriveSimPath().string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Process sim(argv);
    EXPECT_EQ(sim.waitExit(5s), c.exitCode);
    EXPECT_NE(sim.stderrText().find(c.stderrHas), std::string::npos) << sim.stderrText();
    // A refused start writes its reason only to stderr, never to stdout.
    EXPECT_EQ(sim.stdoutText(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, SimCli, testing::ValuesIn(kCliCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimCli, ParamFileOfWrongSizeIsRefused) {
    TempDir dir;
    // A nine-byte parameter file. The exit must be kExitSetup, and the error must name 1200, the
    // size the file is checked against.
    std::ofstream(dir / "short.ovset") << "too short";
    Process sim(
        {DriveSimPath().string(), "--tcp", "0", "--params", (dir / "short.ovset").string()});
    EXPECT_EQ(sim.waitExit(5s), drive_sim::kExitSetup);
    EXPECT_NE(sim.stderrText().find("1200"), std::string::npos) << sim.stderrText();
}

TEST(SimCli, HelpDescribesTheLog) {
    Process sim({DriveSimPath().string(), "--help"});
    EXPECT_EQ(sim.waitExit(5s), drive_sim::kExitOk);
    // Help exits with kExitOk and must mention, on stdout, the transports, several fault options
    // and the log keywords REFUSE, LISTEN and FAULT.
    for (const char* word :
         {"--tcp", "--rtu", "--no-reply", "--record-surplus", "--cut-short", "--noise-before",
          "--noise-after", "--repeat", "--other-slave", "REFUSE", "LISTEN", "FAULT"})
        EXPECT_NE(sim.stdoutText().find(word), std::string::npos) << word;
}

TEST(SimCli, StopsCleanlyOnSigint) {
    DriveSim sim = DriveSim::Tcp();
    // SIGINT to a running TCP simulator must end it with kExitOk within five seconds.
    kill(sim.process().pid(), SIGINT);
    EXPECT_EQ(sim.process().waitExit(5s), drive_sim::kExitOk);
}

}  // namespace
