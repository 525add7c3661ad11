/*
 * Finds the build's dist directory, builds a throwaway working directory of links into it, and
 * starts programs there under an automation script. StartProgram writes the script, sets up the
 * environment and the output files, and returns the running process. RunProgram wraps it in its
 * own temporary directory, waits up to a timeout, ends the program when needed and collects its
 * output.
 */
#include "support/dist.h"

#include <fstream>
#include <stdexcept>

#include "support/process.h"

namespace qd57::test {

namespace fs = std::filesystem;

// QD57_DIST_DIR is a path that the build defines when it compiles this file.
fs::path DistDir() { return QD57_DIST_DIR; }

fs::path DriveSimPath() { return DistDir() / "drive-sim"; }

fs::path PrepareWorkDir(const TempDir& dir) {
    const fs::path dist = DistDir();
    const fs::path work = dir / "work";
    fs::create_directories(work / "DSP");
    // A name that dist lacks is skipped, so a partial dist still gives a working directory.
    for (const char* name : {"Quillon", "QD57.uir", "EN_US.lwl", "BannerNOLOGO787x100.png"})
        if (fs::exists(dist / name)) fs::create_symlink(dist / name, work / name);
    // DSP is a real folder rather than a link, so files a program creates there stay in the
    // temporary directory. Only regular files are linked.
    if (fs::is_directory(dist / "DSP"))
        for (const fs::directory_entry& e : fs::directory_iterator(dist / "DSP"))
            if (e.is_regular_file())
                fs::create_symlink(e.path(), work / "DSP" / e.path().filename());
    return work;
}

Process StartProgram(const fs::path& program, const fs::path& cwd, const fs::path& runDir,
                     const std::string& script, const std::map<std::string, std::string>& env) {
    const fs::path scriptPath = runDir / "script.txt";
    std::ofstream(scriptPath) << script;
    const fs::path runtimeDir = runDir / "xdg-runtime";
    fs::create_directory(runtimeDir);
    // Replace sets the mode to exactly 0700: a runtime directory open to the owner alone.
    fs::permissions(runtimeDir, fs::perms::owner_all, fs::perm_options::replace);

    ProcessOptions options;
    options.cwd = cwd;
    options.stdoutPath = runDir / "stdout.txt";
    options.stderrPath = runDir / "stderr.txt";
    options.env = {{"UI_SCRIPT", scriptPath.string()},
                   {"QT_QPA_PLATFORM", "offscreen"},
                   {"XDG_RUNTIME_DIR", runtimeDir.string()}};
    // Applied last, so a caller's entry overrides UI_SCRIPT, the platform or the runtime
    // directory.
    for (const auto& [name, value] : env) options.env[name] = value;
    return Process({program.string()}, options);
}

RunResult RunProgram(const fs::path& program, const fs::path& cwd, const std::string& script,
                     const std::map<std::string, std::string>& env,
                     std::chrono::milliseconds timeout) {
    TempDir run("qd57-run");
    RunResult result;
    Process process = StartProgram(program, cwd, run.path(), script, env);
    // On timeout, exitCode stays -1 and the program is ended. Output is read only after that,
    // while `run` still holds the files until the function returns.
    if (const std::optional<int> code = process.waitExit(timeout)) {
        result.exitCode = *code;
    } else {
        result.timedOut = true;
        process.terminate();
    }
    result.stdoutLines = process.stdoutLines();
    result.stderrText = process.stderrText();
    return result;
}

}  // namespace qd57::test
