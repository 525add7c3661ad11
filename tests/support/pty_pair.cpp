/*
 * Sets up a PtyPair by running socat with its output files in the pair's own folder, then polls
 * every 5 ms until both links exist and socat's stderr reports its relay loop.
 */
#include "support/pty_pair.h"

#include <stdexcept>
#include <thread>

namespace qd57::test {
namespace {

Process StartSocat(const TempDir& dir, const std::string& a, const std::string& b) {
    ProcessOptions options;
    options.stdoutPath = dir / "socat.out";
    options.stderrPath = dir / "socat.err";
    // -d -d makes socat tell when its relay loop starts.
    return Process({"socat", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b},
                   options);
}

}  // namespace

PtyPair::PtyPair()
    : dir_("qd57-pty"),
      a_((dir_ / "a").string()),
      b_((dir_ / "b").string()),
      socat_(StartSocat(dir_, a_, b_)) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        const bool ready =
            std::filesystem::exists(a_) && std::filesystem::exists(b_) &&
            socat_.stderrText().find("starting data transfer loop") != std::string::npos;
        if (ready) return;
        // A socat that has already exited ends the wait at once, and its stderr goes into the
        // exception's message.
        if (!socat_.running() || std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("socat did not make the pty pair: " + socat_.stderrText());
        std::this_thread::sleep_for(5ms);
    }
}

}  // namespace qd57::test
