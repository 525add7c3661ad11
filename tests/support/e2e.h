// Everything an end-to-end test needs: #include "support/e2e.h".
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim_protocol.h"
#include "support/dist.h"
#include "support/drive_sim.h"
#include "support/process.h"
#include "support/pty_pair.h"
#include "support/raw_serial.h"
#include "support/refused_port.h"
#include "support/temp_dir.h"

namespace qd57::test {

// Exit code, standard output and standard error of a run, for a failure message.
std::string Dump(const RunResult& r);

// Every value printed as "HEAD = VALUE", in order.
std::vector<std::string> AllPrinted(const RunResult& r, const std::string& head);

// A working directory of its own (PrepareWorkDir), with the folders standing for drives C: and
// D: made inside the test's folder and named in `env`.
struct Workplace {
    explicit Workplace(std::string_view prefix);

    TempDir dir;
    std::filesystem::path work;
    std::map<std::string, std::string> env;

    // Quillon of `work`, run there with `env`.
    RunResult run(const std::string& script) const;
};

// The link's response time-out in the end-to-end runs. The simulator answers at once, so the
// time-out only measures how soon the busy machine runs the simulator and the program again:
// the default 100 ms would fail good exchanges under load.
inline constexpr int kResponseTimeoutMs = 1000;

// Script lines that open Quillon's Modbus TCP link to 127.0.0.1:`port` as a user does: the setup
// panel from its button, the response time-out, the address, the port, the connect toggle;
// then, with `untilPolled`, until a poll tick has undimmed the drive buttons.
std::string OpenTcpScript(int port, bool untilPolled = true,
                          int responseTimeoutMs = kResponseTimeoutMs);
// Closes the link again from the setup panel.
inline const char* const kCloseTcpScript = "press 6 13\ncommit 5/2/1 4 0\n";

}  // namespace qd57::test
