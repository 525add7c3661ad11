// Waiting for a line that another library reads and writes (a serial device or a socket, by its
// descriptor) to fall silent, throwing away what it still carries.
#pragma once

namespace qd57 {

// Reads and discards whatever arrives on `fd` until nothing has arrived for `quietSeconds`
// (`firstQuietSeconds` while nothing has arrived yet: the part of the silence already waited
// out by the caller may be left off), or until `limitSeconds` have passed in all (a line that
// never falls silent). Returns the number of bytes discarded, or -1 when the descriptor fails
// or is closed by its peer.
long DiscardUntilQuiet(int fd, double firstQuietSeconds, double quietSeconds, double limitSeconds);

}  // namespace qd57
