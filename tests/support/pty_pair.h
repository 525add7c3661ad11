// A pair of connected pseudo-terminals made by socat: bytes written to one end are read at the
// other, as over a null-modem cable. socat ends with the object.
#pragma once

#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace qd57::test {

class PtyPair {
  public:
    // Starts `socat pty,raw,echo=0,link=<dir>/a pty,raw,echo=0,link=<dir>/b` and waits until
    // both links exist and socat has begun to relay. Throws std::runtime_error when socat does
    // not come up within 5 s.
    PtyPair();

    // The two device paths (symbolic links to the pseudo-terminals).
    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }

  private:
    TempDir dir_;  // declared first: removed after socat has ended
    std::string a_;
    std::string b_;
    Process socat_;
};

}  // namespace qd57::test
