// Starts a program on the X display of DISPLAY and times it from the start to its windows
// painted on the screen: every top-level window it mapped wholly covered by what the server
// reported drawn (its damage reports) since the start. The program is ended then.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct WindowSize {
    int width = 0, height = 0;
};

// Milliseconds from the start to the painted windows; a negative value when the program
// showed no window within `timeout` (the reason is printed on standard error). `largest`, when
// given, gets the size of the largest of those windows.
double PaintedStartMs(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                      const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds timeout, WindowSize* largest = nullptr);

}  // namespace bench
