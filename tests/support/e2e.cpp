/*
 * Helpers shared by end-to-end tests: failure text for a run, values picked from its printed
 * lines, a per-test working place with drive folders named in its environment, and script lines
 * that open the TCP link.
 */
#include "support/e2e.h"

namespace qd57::test {

namespace fs = std::filesystem;

std::string Dump(const RunResult& r) {
    std::string s = "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") +
                    "\n--- stdout\n";
    for (const auto& l : r.stdoutLines) s += l + "\n";
    return s + "--- stderr\n" + r.stderrText;
}

// rfind at position 0 tests only the line's start: for head "speed", "speed = 12" gives "12" while
// "max speed = 3" is skipped.
std::vector<std::string> AllPrinted(const RunResult& r, const std::string& head) {
    std::vector<std::string> out;
    const std::string prefix = head + " = ";
    for (const auto& l : r.stdoutLines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
}

Workplace::Workplace(std::string_view prefix)
    : dir(prefix),
      work(PrepareWorkDir(dir)),
      env{{"QD57_DRIVE_C", (dir / "c").string()}, {"QD57_DRIVE_D", (dir / "d").string()}} {
    fs::create_directories(dir / "c");
    fs::create_directories(dir / "d");
}

RunResult Workplace::run(const std::string& script) const {
    return RunProgram(work / "Quillon", work, script, env);
}

std::string OpenTcpScript(int port, bool untilPolled, int responseTimeoutMs) {
    // With port 5020 and the default time-out the lines carry "commit 5/2/0 7 1000" and "commit
    // 5/2/1 3 5020".
    return "press 6 13\ncommit 5/2/0 7 " + std::to_string(responseTimeoutMs) +
           "\ncommit 5/2/1 2 127.0.0.1\ncommit 5/2/1 3 " + std::to_string(port) +
           "\ncommit 5/2/1 4 1\n" + (untilPolled ? "waitfor 6 8 dimmed 0 10000\n" : "");
}

}  // namespace qd57::test
