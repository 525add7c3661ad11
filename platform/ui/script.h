// The automation script driver: runs the lines of the file named by UI_SCRIPT on the
// user-interface thread, one at a time between events, through the same event dispatch as a
// user's input. See docs/panel-files.md for the line forms.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qd57::ui {

class ScriptDriver {
  public:
    // The driver of this process, or null when no script runs.
    static ScriptDriver* active();
    // Reads the script file; false (with a reason) when it cannot be read.
    static bool Start(const std::string& path, std::string* why);

    // The queued answer for the next dialog of a kind ("confirm", "file", "message"), if any.
    std::optional<std::string> takeAnswer(const std::string& kind);
    // Prints one line on standard output at once.
    static void Emit(const std::string& line);

    // Runs one line now (exposed for tests of the driver). Returns the delay in ms before the
    // next line, or -1 when the line is still waiting (waitfor).
    int execute(const std::string& line);

  private:
    explicit ScriptDriver(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    void step();
    void poll(const std::string& line, long long deadlineMs);

    std::vector<std::string> lines_;
    size_t next_ = 0;
    std::map<std::string, std::deque<std::string>> answers_;
};

// Splits a script line into words; a word in double quotes may hold blanks.
std::vector<std::string> SplitScriptLine(const std::string& line);

}  // namespace qd57::ui
