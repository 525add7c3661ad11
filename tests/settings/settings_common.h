// Running the configurator in a working directory of its own for the settings tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/dist.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace settings_test {

namespace fs = std::filesystem;
using namespace qd57::test;

inline void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A run of Quillon in `work` with the locale pinned (the install language follows it).
inline RunResult RunQuillon(const TempDir& tmp, const fs::path& work, const std::string& script,
                            const std::string& lang = "en_US.UTF-8") {
    return RunProgram(work / "Quillon", work, script,
                      {{"LC_ALL", ""},
                       {"LC_MESSAGES", ""},
                       {"LANG", lang},
                       {"QD57_DRIVE_C", (tmp / "c").string()},
                       {"QD57_DRIVE_D", (tmp / "d").string()}},
                      60s);
}

// Every line of `expected` appears in `lines`, in this order.
inline void ExpectInOrder(const std::vector<std::string>& lines,
                          const std::vector<std::string>& expected, const std::string& what) {
    auto at = lines.begin();
    for (const std::string& e : expected) {
        auto found = std::find(at, lines.end(), e);
        if (found == lines.end()) {
            std::string all;
            for (const std::string& l : lines) all += "  " + l + "\n";
            ADD_FAILURE() << what << ": missing (in order) \"" << e << "\"; output:\n" << all;
            return;
        }
        at = found + 1;
    }
}

// What the start-up leaves on the screen.
inline const char* const kProbe =
    "print 5/2/0 2\nprint 5/2/0 3\nprint 5/2/0 4\nprint 5/2/0 5\nprint 5/2/0 7\n"
    "print 6 menu 8 checked\nprint 6 menu 9 checked\nprint 6 21\nprint 5 title\n"
    "print 6 13 tooltip\n";

struct Shown {
    int com = 1, stop = 1, parity = 0, baud = 38400, timeout = 100;  // the panel file's values
    bool english = false;  // menu item 8 ticked and the panels localised
    bool banner = false;
    std::string tooltip = "Communication Setup";

    std::vector<std::string> lines() const {
        return {"5/2/0 2 = " + std::to_string(com),
                "5/2/0 3 = " + std::to_string(stop),
                "5/2/0 4 = " + std::to_string(parity),
                "5/2/0 5 = " + std::to_string(baud),
                "5/2/0 7 = " + std::to_string(timeout),
                std::string("6 menu 8 checked = ") + (english ? "1" : "0"),
                std::string("6 menu 9 checked = ") + (english ? "0" : "1"),
                std::string("6 21 = ") + (banner ? "BannerNOLOGO787x100.png" : ""),
                std::string("5 title = ") + (english ? "Communication Setup" : "通讯设置"),
                "6 13 tooltip = " + tooltip};
    }
};

inline Shown Defaults() { return {}; }

// the setup panel opens from its button, as a user reaches it
inline const std::string kCommitBaud = "press 6 13\ncommit 5/2/0 5 9600\n";

}  // namespace settings_test
