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

}  // namespace settings_test
