// Helpers of the loader core tests: private temporary folders, whole-file I/O, socat
// pseudo-terminal pairs and the raw far end of such a pair.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lctest {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// socat joining two pseudo-terminals, reachable as dir/a and dir/b.
class PtyPair {
  public:
    explicit PtyPair(const std::string& dir);
    ~PtyPair();
    bool ok() const { return ok_; }
    std::string a, b;

  private:
    pid_t pid_ = -1;
    bool ok_ = false;
};

// The far end of a pseudo-terminal, opened raw; plays the drive.
class RawEnd {
  public:
    explicit RawEnd(const std::string& device);
    ~RawEnd();
    bool ok() const { return fd_ >= 0; }
    // Reads exactly n bytes, waiting at most timeoutMs in all; returns what arrived.
    Bytes Read(std::size_t n, int timeoutMs);
    bool Write(const Bytes& bytes);

  private:
    int fd_ = -1;
};

}  // namespace lctest
