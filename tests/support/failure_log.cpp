#include "support/failure_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <vector>

#include "support/process.h"

namespace qd57::test {
namespace {

// Of each stream: the first lines (how it began) and the last ones (where it ended).
constexpr size_t kHeadLines = 100;
constexpr size_t kTailLines = 200;

std::string Shorten(const std::string& text) {
    const std::vector<std::string> lines = SplitLines(text, true);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == kHeadLines && lines.size() > kHeadLines + kTailLines) {
            const size_t skipped = lines.size() - kHeadLines - kTailLines;
            out += "    (" + std::to_string(skipped) + " lines left out)\n";
            i += skipped - 1;
            continue;
        }
        out += "    " + lines[i] + "\n";
    }
    return out;
}

std::string Describe(const Process& p, const char* state) {
    std::string s = "=== " + p.commandLine() + " (pid " + std::to_string(p.pid()) + ", " + state +
                    ")\n--- stdout\n" + Shorten(p.stdoutText()) + "--- stderr\n" +
                    Shorten(p.stderrText());
    return s;
}

class FailureLog {
  public:
    void Watch(const Process* p) {
        std::lock_guard lock(mutex_);
        live_.push_back(p);
    }
    void Unwatch(const Process* p) {
        std::lock_guard lock(mutex_);
        live_.erase(std::remove(live_.begin(), live_.end(), p), live_.end());
    }
    void Keep(std::string text) {
        std::lock_guard lock(mutex_);
        ended_.push_back(std::move(text));
    }

    void OnTestStart() {
        std::lock_guard lock(mutex_);
        ended_.clear();
    }
    void OnTestEnd(const testing::TestInfo& info) {
        std::lock_guard lock(mutex_);
        if (info.result()->Failed() && (!ended_.empty() || !live_.empty())) {
            std::string out = "The programs this test started:\n";
            for (const std::string& text : ended_) out += text;
            for (const Process* p : live_)
                if (p->pid() > 0) out += Describe(*p, "still running");
            std::cout << out << std::flush;
        }
        ended_.clear();
    }

  private:
    std::mutex mutex_;
    std::vector<const Process*> live_;
    std::vector<std::string> ended_;
};

// What Google Test's listener list owns, and deletes when the test binary exits.
class Listener : public testing::EmptyTestEventListener {
  public:
    explicit Listener(FailureLog* log) : log_(log) {}
    void OnTestStart(const testing::TestInfo&) override { log_->OnTestStart(); }
    void OnTestEnd(const testing::TestInfo& info) override { log_->OnTestEnd(info); }

  private:
    FailureLog* log_;
};

// Never destroyed: a program that a static object holds is ended after Google Test has gone,
// and its output is still kept then.
FailureLog& Log() {
    static FailureLog* log = [] {
        auto* l = new FailureLog;
        testing::UnitTest::GetInstance()->listeners().Append(new Listener(l));
        return l;
    }();
    return *log;
}

// Registered before the first test starts, so that it sees every test's start.
[[maybe_unused]] const bool kRegistered = (Log(), true);

}  // namespace

void WatchProcess(const Process* process) { Log().Watch(process); }
void UnwatchProcess(const Process* process) { Log().Unwatch(process); }
void KeepOutputOf(const Process& process) {
    if (process.pid() > 0) Log().Keep(Describe(process, "ended"));
}

}  // namespace qd57::test
