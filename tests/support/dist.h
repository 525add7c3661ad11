// The build's ready working directory (build/dist) and running the programs from it the way a
// user would, driven by an automation script.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace qd57::test {

using namespace std::chrono_literals;

// build/dist, as the build set it (QD57_DIST_DIR).
std::filesystem::path DistDir();
// build/dist/drive-sim.
std::filesystem::path DriveSimPath();

// Makes `<dir>/work`, a working directory that mirrors build/dist: symbolic links to Quillon,
// QD57.uir, EN_US.lwl and BannerNOLOGO787x100.png, and a real DSP/ folder with links to the
// files in build/dist/DSP. What a program writes there stays out of build/dist; files that
// build/dist does not have are left out. Returns the new folder.
std::filesystem::path PrepareWorkDir(const TempDir& dir);

struct RunResult {
    int exitCode = -1;  // -1 when the program had to be ended after the timeout
    bool timedOut = false;
    std::vector<std::string> stdoutLines;
    std::string stderrText;
};

// Runs `program` in `cwd` with the automation script `script` (written to a file named by
// UI_SCRIPT), QT_QPA_PLATFORM=offscreen and a private XDG_RUNTIME_DIR; `env` is added last and
// may replace any of these. Ends the program (SIGTERM, then SIGKILL) when it still runs after
// `timeout`.
RunResult RunProgram(const std::filesystem::path& program, const std::filesystem::path& cwd,
                     const std::string& script, const std::map<std::string, std::string>& env = {},
                     std::chrono::milliseconds timeout = 60s);

// Starts `program` as RunProgram does and leaves it running: for a test that acts while it
// runs. The script and the output files go into `runDir`, which must outlive the process.
Process StartProgram(const std::filesystem::path& program, const std::filesystem::path& cwd,
                     const std::filesystem::path& runDir, const std::string& script,
                     const std::map<std::string, std::string>& env = {});

}  // namespace qd57::test
