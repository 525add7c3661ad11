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

}  // namespace qd57::test
