// A serial line in the middle of two pseudo-terminal pairs that hands each byte on no sooner
// than a real line at the given rate would deliver it (start bit, 8 data bits, parity, stop
// bits), in both directions at once; a pty pair alone delivers at memory speed.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "support/pty_pair.h"

namespace bench {

class PacedLine {
  public:
    // bitsPerByte: 10 for 8N1, 11 with a parity bit or a second stop bit.
    PacedLine(int baud, int bitsPerByte);
    ~PacedLine();
    PacedLine(const PacedLine&) = delete;
    PacedLine& operator=(const PacedLine&) = delete;

    // The two ends: one for the master, one for the drive.
    const std::string& masterEnd() const { return master_.a(); }
    const std::string& driveEnd() const { return drive_.b(); }
    double byteMicroseconds() const { return byteUs_; }

  private:
    void relay(int fromMaster, int fromDrive);

    qd57::test::PtyPair master_, drive_;
    double byteUs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace bench
