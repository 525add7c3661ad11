// The test helpers themselves: what RunProgram hands a program, time-outs, start failures,
// the work folder, the output helpers and the temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "support/e2e.h"

namespace {

using namespace qd57::test;
namespace fs = std::filesystem;

// A program that a static object holds until the test program exits: it is ended by that
// object's destructor, after Google Test has finished.
std::optional<Process> heldToExit;

// Writes body under a "#!/bin/sh" line as program.sh and gives the owner alone read, write and
// execute rights, so the path runs directly. Calling it twice in one folder overwrites the first
// script.
fs::path WriteScript(const TempDir& dir, const std::string& body) {
    const fs::path path = dir / "program.sh";
    // The unnamed stream closes at the end of this statement, so the script is complete before its
    // mode is set.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(RunProgram, HandsOverScriptPlatformRuntimeDirAndEnvironment) {
    TempDir dir;
    const fs::path program = WriteScript(dir, R"sh(cat "$UI_SCRIPT"
echo "qpa=$QT_QPA_PLATFORM extra=$EXTRA cwd=$(pwd)"
stat -c "runtime=%a" "$XDG_RUNTIME_DIR"
echo oops >&2
exit 3
)sh");
    // The script prints the file named by UI_SCRIPT, so the expected lines show the given script
    // text arriving there unchanged. Stdout is expected as lines without newlines, stderr whole,
    // and exit code 3 passed through.
    const RunResult r = RunProgram(program, dir.path(), "press 1 8\nwait 10\n", {{"EXTRA", "x y"}});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3);
    const std::vector<std::string> want{"press 1 8", "wait 10",
                                        "qpa=offscreen extra=x y cwd=" + dir.path().string(),
                                        "runtime=700"};
    EXPECT_EQ(r.stdoutLines, want);
    EXPECT_EQ(r.stderrText, "oops\n");
}

TEST(RunProgram, EndsAProgramThatOutlivesItsTimeout) {
    TempDir dir;
    // exec replaces the shell with sleep, which outlives the 300 ms limit; "started" comes before
    // it and must still be collected.
    const fs::path program = WriteScript(dir, "echo started\nexec sleep 30\n");
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = RunProgram(program, dir.path(), "", {}, 300ms);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.stdoutLines, std::vector<std::string>{"started"});
    // This is far below the 30 s sleep, so the program must be ended rather than waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Process, ReportsAProgramThatCannotStart) {
    EXPECT_THROW(Process({"/nonexistent/program"}), std::runtime_error);
}

TEST(Process, WaitForLineStopsWhenTheProgramEnds) {
    Process p({"/bin/sh", "-c", "echo one; echo two"});
    // "^tw" can only find "two" through a search within each line; the whole matching line is
    // returned.
    EXPECT_EQ(p.waitForLine(std::regex("^tw"), 5s), "two");
    const auto start = std::chrono::steady_clock::now();
    // Once the program ends with no matching line, the wait gives nullopt well before its 10 s
    // limit.
    EXPECT_EQ(p.waitForLine(std::regex("three"), 10s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(p.waitExit(1s), 0);
}

TEST(PrepareWorkDir, MirrorsDistWithLinksAndARealDspFolder) {
    TempDir dir;
    const fs::path work = PrepareWorkDir(dir);
    EXPECT_TRUE(fs::is_directory(work / "DSP"));
    EXPECT_FALSE(fs::is_symlink(work / "DSP"));
    // An empty sub stands for the work folder itself, so the top level and DSP are both compared
    // with the same places under DistDir().
    for (const fs::path& sub : {fs::path(), fs::path("DSP")})
        for (const fs::directory_entry& e : fs::directory_iterator(work / sub)) {
            if (e.path().filename() == "DSP") continue;
            ASSERT_TRUE(fs::is_symlink(e.path())) << e.path();
            EXPECT_EQ(fs::read_symlink(e.path()), DistDir() / sub / e.path().filename());
        }
}

TEST(AllPrinted, EveryValueOfTheHeadInOrder) {
    RunResult r;
    // A line counts only when it is the head followed by " = ". The "lines" and "[0]" lines belong
    // to other heads, "16 2" only ends like the head, and "6 2 = " yields an empty value.
    r.stdoutLines = {"6 2 = a", "6 2 lines = 3", "6 2 [0] = x", "6 2 = ", "16 2 = b", "6 2 = c"};
    EXPECT_EQ(AllPrinted(r, "6 2"), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(AllPrinted(r, "6 2 [0]"), std::vector<std::string>{"x"});
    EXPECT_TRUE(AllPrinted(r, "7").empty());
}

TEST(Dump, NamesExitOutputAndErrors) {
    RunResult r;
    r.exitCode = -1;
    r.timedOut = true;
    r.stdoutLines = {"one", "two"};
    r.stderrText = "oops\n";
    EXPECT_EQ(Dump(r), "exit -1 (timed out)\n--- stdout\none\ntwo\n--- stderr\noops\n");
}

TEST(Workplace, DriveFoldersInsideTheTestFolderAndRunInTheWorkFolder) {
    Workplace wp("support-workplace");
    EXPECT_EQ(wp.work, wp.dir / "work");
    EXPECT_EQ(wp.env,
              (std::map<std::string, std::string>{{"QD57_DRIVE_C", (wp.dir / "c").string()},
                                                  {"QD57_DRIVE_D", (wp.dir / "d").string()}}));
    EXPECT_TRUE(fs::is_directory(wp.dir / "c"));
    EXPECT_TRUE(fs::is_directory(wp.dir / "d"));
    EXPECT_TRUE(fs::is_directory(wp.work / "DSP"));
}

TEST(TempDir, IsRemovedUnlessKept) {
    fs::path removed;
    {
        TempDir dir;
        removed = dir.path();
        std::ofstream(dir / "file") << "x";
    }
    EXPECT_FALSE(fs::exists(removed));

    // The variable is saved and restored so that the rest of this test program sees it as before.
    const char* old = std::getenv("QD57_KEEP_TMP");
    const std::string saved = old ? old : "";
    setenv("QD57_KEEP_TMP", "1", 1);
    fs::path kept;
    {
        TempDir dir;
        kept = dir.path();
    }
    // When the variable was absent it is unset again, because an empty value would not be the
    // same.
    old ? setenv("QD57_KEEP_TMP", saved.c_str(), 1) : unsetenv("QD57_KEEP_TMP");
    EXPECT_TRUE(fs::exists(kept));
    fs::remove_all(kept);
}

// Run only by the tests below, each in a test program of its own.
TEST(FailureLog, DISABLED_FailsAfterItsProgramsRan) {
    // One program has ended and one is still running when the failure is added; the outer tests
    // look for both in the log.
    Process ended({"/bin/sh", "-c", "echo said-on-stdout; echo said-on-stderr >&2"});
    ended.waitExit(10s);
    const Process running({"/bin/sh", "-c", "echo still-going; exec sleep 60"});
    ASSERT_TRUE(running.pid() > 0);
    ADD_FAILURE() << "on purpose";
}
TEST(FailureLog, DISABLED_PassesAfterItsProgramRan) {
    Process ended({"/bin/sh", "-c", "echo said-on-stdout"});
    EXPECT_EQ(ended.waitExit(10s), 0);
}

TEST(FailureLog, DISABLED_PassesWithAProgramHeldToExit) {
    heldToExit.emplace(std::vector<std::string>{"/bin/sh", "-c", "echo held; exec sleep 60"});
    ASSERT_TRUE(heldToExit->pid() > 0);
}

// Holds what one rerun of this test program left behind: an exit code, if waitExit gave one, and
// both streams.
struct Ran {
    std::optional<int> exitCode;
    std::string out, err;
};
// Reruns this same executable, found through /proc/self/exe, with one FailureLog test selected and
// disabled tests allowed. This keeps each deliberate failure out of the current run's results.
Ran RunThisTest(const std::string& name) {
    Process self({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=FailureLog." + name,
                  "--gtest_also_run_disabled_tests"});
    const auto code = self.waitExit(60s);
    return {code, self.stdoutText(), self.stderrText()};
}

TEST(FailureLog, AFailedTestPrintsTheOutputOfEveryProgramItStarted) {
    const std::string out = RunThisTest("DISABLED_FailsAfterItsProgramsRan").out;
    // The log shows the command with its arguments joined by spaces.
    EXPECT_NE(out.find("/bin/sh -c echo said-on-stdout; echo said-on-stderr >&2"),
              std::string::npos)
        << out;
    // After stdout comes a "--- stderr" marker, then the stderr lines indented by four spaces.
    EXPECT_NE(out.find("said-on-stdout\n--- stderr\n    said-on-stderr"), std::string::npos) << out;
    // a program still running when the test ends is shown too
    EXPECT_NE(out.find("still-going"), std::string::npos) << out;
}

TEST(FailureLog, APassedTestPrintsNothingOfItsPrograms) {
    const std::string out = RunThisTest("DISABLED_PassesAfterItsProgramRan").out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    // A passing test logs none of its programs' output.
    EXPECT_EQ(out.find("said-on-stdout"), std::string::npos) << out;
}

// The log of ended programs outlives Google Test: a program ended at exit is still kept.
TEST(FailureLog, AProgramEndedAtExitEndsTheTestProgramCleanly) {
    const Ran ran = RunThisTest("DISABLED_PassesWithAProgramHeldToExit");
    EXPECT_NE(ran.out.find("[  PASSED  ] 1 test"), std::string::npos) << ran.out;
    // Exit code 0 shows that ending the held program after Google Test has finished neither
    // crashes nor fails the run.
    EXPECT_EQ(ran.exitCode, 0) << ran.out << ran.err;
}

}  // namespace
